// The preview page in a real browser: headless Chromium driven by puppeteer-core.
//   node preview-test.mjs TARVOLK_EXE [CHROMIUM] [--screenshot FILE]
// Starts `tarvolk --serve 127.0.0.1:0`, loads the page and checks that it loads without a
// console error, that moving a control redraws the animation (the newest settings
// winning) and updates the command line, that a value the model cannot draw shows the
// model check's message beside its control and keeps the last picture, and that a
// download in every format holds the bytes the command line writes. Exit status 0 when all holds, 1 when
// not, 77 (skipped) when Chromium or puppeteer-core is missing. With --screenshot it also
// saves a picture of the page.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const SKIP = 77;
const args = process.argv.slice(2);
const screenshotAt = args.indexOf('--screenshot');
const screenshotFile = screenshotAt >= 0 ? args.splice(screenshotAt, 2)[1] : '';
const [tarvolkArg, chromium = '/usr/bin/chromium'] = args;
const tarvolk = tarvolkArg ? path.resolve(tarvolkArg) : '';

function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(SKIP);
}

if (!tarvolk || !fs.existsSync(tarvolk)) {
  console.error('usage: node preview-test.mjs TARVOLK_EXE [CHROMIUM] [--screenshot FILE]');
  process.exit(1);
}
if (!fs.existsSync(chromium)) skip('Chromium is not installed (' + chromium + ')');
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (error) {
  skip('puppeteer-core is not installed in tests/browser (bash scripts/install-deps.sh): ' + error.message);
}

const failures = [];
function check(condition, what) {
  console.log((condition ? 'ok: ' : 'FAIL: ') + what);
  if (!condition) failures.push(what);
  return condition;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvolk-browser-'));
const serverDir = path.join(work, 'server');
fs.mkdirSync(serverDir);

// The server, and the address it prints.
const server = spawn(tarvolk, ['--serve', '127.0.0.1:0'], { cwd: serverDir, stdio: ['ignore', 'pipe', 'pipe'] });
let serverErr = '';
server.stderr.on('data', (d) => { serverErr += d; });
const base = await new Promise((resolve, reject) => {
  const lines = readline.createInterface({ input: server.stdout });
  const timer = setTimeout(() => reject(new Error('no address line from the server')), 10000);
  lines.once('line', (line) => {
    clearTimeout(timer);
    const match = /(http:\/\/\S+\/)/.exec(line);
    if (match) resolve(match[1]); else reject(new Error('no address in: ' + line));
  });
});

// The files the command line writes for these arguments, by name.
function commandLineFiles(argv) {
  const dir = fs.mkdtempSync(path.join(work, 'cli-'));
  const run = spawnSync(tarvolk, argv, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  if (run.status !== 0) throw new Error(argv.join(' ') + ': ' + run.stderr);
  const files = {};
  for (const name of fs.readdirSync(dir)) files[name] = fs.readFileSync(path.join(dir, name));
  return files;
}

function digest(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

const userDataDir = fs.mkdtempSync(path.join(work, 'profile-'));
const chromiumArgs = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--no-proxy-server', '--user-data-dir=' + userDataDir,
];
if (process.getuid && process.getuid() === 0) chromiumArgs.push('--no-sandbox');

let browser;
try {
  browser = await puppeteer.launch({
    executablePath: chromium, headless: true, args: chromiumArgs,
    defaultViewport: { width: 1280, height: 1400 }, timeout: 60000,
  });
} catch (error) {
  server.kill('SIGTERM');
  skip('Chromium cannot be started here: ' + error.message);
}

const consoleErrors = [];
try {
  const page = await browser.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn') consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => consoleErrors.push('page error: ' + error.message));
  page.on('requestfailed', (request) => {
    // A newer change aborts the requests of the one before: that is the design.
    if (request.failure()?.errorText !== 'net::ERR_ABORTED') {
      consoleErrors.push('request failed: ' + request.url() + ' ' + request.failure()?.errorText);
    }
  });
  page.setDefaultTimeout(20000);

  const renders = () => page.$eval('body', (b) => Number(b.dataset.renders || 0));
  const text = (selector) => page.$eval(selector, (e) => e.textContent);
  const pictureBytes = () => page.evaluate(async () =>
    Array.from(new Uint8Array(await window.tarvolkPreview.picture.arrayBuffer())));
  // Asked as a browser asks, compression accepted: the answer must still be the file.
  const browserHeaders = { 'Accept-Encoding': 'gzip, deflate, br, zstd' };
  const served = async (query) =>
    Buffer.from(await (await fetch(base + 'api/render?' + query, { headers: browserHeaders })).arrayBuffer());

  await page.goto(base, { waitUntil: 'load' });
  await page.waitForFunction(() => Number(document.body.dataset.renders || 0) >= 1);
  check(await text('#command-line') === 'tarvolk --preset walking --pictures 24 --pins 16',
    'the page starts with the walking look: ' + await text('#command-line'));
  const controls = await page.$$eval('.control', (all) => all.map((c) => c.id));
  const description = await (await fetch(base + 'api/parameters', { headers: browserHeaders })).json();
  const described = description.groups.flatMap((g) => g.parameters.map((p) => p.name)).filter((n) => n !== 'preset');
  check(described.every((n) => controls.includes('control-' + n)),
    'a control for every described setting (' + described.length + ')');
  const first = Buffer.from(await pictureBytes());
  check(first.equals(await served('preset=walking&pictures=24&pins=16&format=svg')),
    'the first picture is the walking SVG');

  // Moving the yaw slider, key by key faster than the debounce: the newest value wins.
  const before = await renders();
  await page.focus('#slider-yaw');
  for (let i = 0; i < 12; ++i) await page.keyboard.press('ArrowRight');
  await page.waitForFunction((n) => Number(document.body.dataset.renders) > n, {}, before);
  await page.waitForFunction(() => document.getElementById('command-line').textContent.includes('--yaw 42'));
  await new Promise((r) => setTimeout(r, 600));
  check(await text('#command-line') === 'tarvolk --preset walking --yaw 42 --pictures 24 --pins 16',
    'moving the slider updates the command line: ' + await text('#command-line'));
  // Debounced, and each newer request aborting the one before: a few pictures, not twelve
  // (the bound leaves room for a slow machine, where a key may take longer than the pause).
  check(await renders() - before <= 6, 'twelve quick steps are drawn a few times, not twelve (' + (await renders() - before) + ')');
  const moved = Buffer.from(await pictureBytes());
  check(!moved.equals(first), 'moving the slider redraws the animation');
  check(moved.equals(await served('preset=walking&yaw=42&pictures=24&pins=16&format=svg')),
    'the picture shown is the one of the newest settings');
  check((await text('#config-file')).includes('yaw = 42\n'), 'the config file follows');

  // A derived value follows its source on the page as in the program.
  await page.click('#value-body-length', { clickCount: 3 });
  await page.keyboard.type('12');
  await page.waitForFunction(() => document.getElementById('command-line').textContent.includes('--body-length 12'));
  await page.waitForFunction(() => document.getElementById('value-wave-length').placeholder === '14.4');
  check((await text('#help-wave-length')).includes('now 14.4 (follows body-length'),
    'the wave length shows that it follows the body: ' + await text('#help-wave-length'));
  await page.click('#control-body-length .unset');
  await page.waitForFunction(() => !document.getElementById('command-line').textContent.includes('--body-length'));

  // A value the model cannot draw: its message beside the control, the picture kept.
  const shownBefore = await page.$eval('#picture', (img) => img.src);
  await page.click('#value-spine-density', { clickCount: 3 });
  await page.keyboard.type('3');
  await page.waitForFunction(() => !document.getElementById('problem-spine-density').hidden);
  const problem = await text('#problem-spine-density');
  check(problem.startsWith('--spine-density 3: gives 45 spine points'), 'a refused value shows the check\'s message: ' + problem);
  await new Promise((r) => setTimeout(r, 400));
  check(await page.$eval('#picture', (img) => img.src) === shownBefore, 'the last good picture stays');
  check(Buffer.from(await pictureBytes()).equals(moved), 'and it is the same picture');
  await page.click('#control-spine-density .unset');
  await page.waitForFunction(() => document.getElementById('problem-spine-density').hidden);
  check(await page.$eval('#value-spine-density', (e) => e.value) === '',
    'the message goes when the value is taken back, and so does the value');

  // A download is the command line's own file.
  await page.select('#value-format', 'gif');
  await page.waitForFunction(() => document.getElementById('command-line').textContent.includes('--format gif'));
  const commandLine = await text('#command-line');
  const session = await browser.target().createCDPSession();
  let downloadFolders = 0;
  // Clicks each case's link and compares the file that arrives with the one the command
  // line writes with the case's arguments.
  const checkDownloads = async (cases) => {
    const downloads = path.join(work, 'downloads-' + ++downloadFolders);
    fs.mkdirSync(downloads);
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    for (const c of cases) {
      if (c.frame) {
        await page.click('#download-frame', { clickCount: 3 });
        await page.keyboard.type(c.frame);
        await page.waitForFunction((id, f) => document.querySelector(id).href.includes('frame=' + f), {}, c.link, c.frame);
      }
      await page.click(c.link);
      const file = path.join(downloads, c.file);
      for (let i = 0; i < 200 && !fs.existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
      if (!check(fs.existsSync(file), 'the ' + c.link + ' download arrives as ' + c.file)) continue;
      const expected = commandLineFiles(c.args)[c.file];
      const got = fs.readFileSync(file);
      check(expected && got.equals(expected), 'the downloaded ' + c.file + ' is the bytes of `tarvolk ' +
        c.args.join(' ') + '` (' + got.length + ' bytes, sha256 ' + digest(got).slice(0, 16) + ')');
    }
  };
  // The command line's words without the named options and their values, and with others.
  const words = (line, drop, add) => {
    const all = line.split(' ').slice(1);
    const kept = all.filter((w, i) => !drop.includes(w) && !drop.includes(all[i - 1]));
    return kept.concat(add);
  };
  await checkDownloads(['gif', 'svg', 'png', 'dat'].map((format) => ({
    link: '#download-' + format,
    file: { gif: 'tarvolk.gif', svg: 'tarvolk.svg', png: 'TEST03.PNG', dat: 'TEST03.DAT' }[format],
    frame: ['png', 'dat'].includes(format) ? '3' : '',
    args: words(commandLine, ['--format'], ['--format', format]),
  })));

  // The encoded formats, with a setting that only they take: the preview (an SVG) is drawn
  // without it, and so are the downloads of the formats that do not take it.
  await page.select('#value-format', 'mp4');
  const beforeQuality = await renders();
  await page.click('#value-quality', { clickCount: 3 });
  await page.keyboard.type('30');
  await page.waitForFunction(() => document.getElementById('command-line').textContent.includes('--quality 30'));
  await page.waitForFunction((n) => Number(document.body.dataset.renders) > n, {}, beforeQuality);
  await new Promise((r) => setTimeout(r, 400));
  check(await page.$eval('#problem-quality', (e) => e.hidden), 'the quality is not refused: ' + await text('#problem-quality'));
  check(Buffer.from(await pictureBytes()).equals(moved), 'the preview is drawn without the quality');
  const encodedLine = await text('#command-line');
  check(encodedLine.endsWith('--format mp4 --quality 30'), 'the command line names the format and quality: ' + encodedLine);
  await checkDownloads([
    ...['mp4', 'webp', 'webm'].map((format) => ({
      link: '#download-' + format, file: 'tarvolk.' + format,
      args: words(encodedLine, ['--format'], ['--format', format]),
    })),
    { link: '#download-gif', file: 'tarvolk.gif', args: words(encodedLine, ['--format', '--quality'], ['--format', 'gif']) },
  ]);
  await page.click('#control-quality .unset');
  await page.waitForFunction(() => !document.getElementById('command-line').textContent.includes('--quality'));
  if (screenshotFile) {
    await page.select('#value-format', '');
    await page.waitForFunction(() => !document.getElementById('command-line').textContent.includes('--format'));
    await page.evaluate(() => window.scrollTo(0, 0));
    await new Promise((r) => setTimeout(r, 800));
    await page.setViewport({ width: 1280, height: 1100 });
    await page.screenshot({ path: screenshotFile, fullPage: false });
    console.log('screenshot: ' + screenshotFile);
  }
  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''));
} catch (error) {
  check(false, 'the page test ran to its end: ' + error.stack +
    (consoleErrors.length ? '\n  console: ' + consoleErrors.join(' | ') : ''));
} finally {
  await browser.close();
  server.kill('SIGTERM');
  const code = await new Promise((resolve) => server.once('exit', (c) => resolve(c)));
  check(code === 0, 'the server ends with status 0 on SIGTERM (' + code + ')' + (serverErr ? ': ' + serverErr : ''));
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures.length === 0 ? 'all checks passed' : failures.length + ' checks failed');
process.exit(failures.length === 0 ? 0 : 1);
