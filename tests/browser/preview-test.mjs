// The preview page in a real browser: headless Chromium driven by puppeteer-core.
//   node preview-test.mjs TARVOLK_EXE [CHROMIUM] [--screenshot FILE]
// Starts `tarvolk --serve 127.0.0.1:0`, loads the page and checks that it loads without a
// console error, that moving a control redraws the animation (the newest settings
// winning) and updates the command line and the address, that a value the model cannot
// draw shows the model check's message beside its control and keeps the last picture, that
// a value changed while the check of the settings before it is under way is not drawn before
// its own check, that a download in every format holds the bytes the command line writes,
// that the player's play/pause and frame slider drive the SVG's timeline, that a busy answer
// (503) is asked again after its Retry-After, that "Reset all" brings back the opened
// settings, that an address's settings (known, unknown) are what the page shows, that a
// setting animated with its toggle is drawn, kept and written as the command line animates
// it (two in the order set, a refused one beside its control), that the page fits a phone's
// screen, picture first, in light and dark, and that no page gets a refused answer (400 or
// more) the test did not ask for, each one named by its address, status and text. Exit
// status 0 when all holds, 1 when not, 77 (skipped) when Chromium or puppeteer-core is
// missing. With --screenshot it also saves a picture of the page.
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

// The words a POSIX shell reads in a command line the page shows: plain words and words in
// single quotes, a quote written '\''.
function shellWords(line) {
  const words = [];
  const word = /(?:[^\s'\\]+|'[^']*'|\\.)+/g;
  for (const match of line.matchAll(word)) {
    words.push(match[0].replace(/'([^']*)'|\\(.)/g, (all, quoted, escaped) => quoted ?? escaped));
  }
  return words;
}

// The test's own requests send what a browser sends, so that an answer compressed for one
// is read as the page reads it.
const BROWSER_HEADERS = { 'Accept-Encoding': 'gzip, deflate, br, zstd' };
function fetchAsBrowser(url) {
  return fetch(url, { headers: BROWSER_HEADERS });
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
// Every answer of 400 or more that a page got and the test did not make itself: its
// address, status and (when short) its text, so that a failed load on the console names
// the request it was.
const refusedAnswers = [];
const provoked = new Set();
const SHORT_ANSWER_BYTES = 400;
function recordRefusals(tab, name) {
  tab.on('response', (response) => {
    if (response.status() < 400 || provoked.has(response.request())) return;
    const seen = { page: name, url: response.url(), status: response.status(), text: '' };
    refusedAnswers.push(seen);
    seen.reading = response.text().then((body) => {
      seen.text = body.length <= SHORT_ANSWER_BYTES ? body.trim() : body.length + ' bytes';
    }, (error) => { seen.text = '(its text cannot be read: ' + error.message + ')'; });
  });
}
async function refusalsText() {
  await Promise.all(refusedAnswers.map((seen) => seen.reading));
  return refusedAnswers.map((seen) => seen.page + ' ' + seen.status + ' ' + seen.url +
    (seen.text ? ' "' + seen.text + '"' : '')).join(' | ');
}
try {
  const page = await browser.newPage();
  recordRefusals(page, 'desktop');
  // The busy answers the test makes itself (503) show as failed loads on the console.
  let busyAnswers = 0;
  page.on('console', (message) => {
    if (busyAnswers > 0 && message.text().includes('status of 503')) return;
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
  const served = async (query) => Buffer.from(await (await fetchAsBrowser(base + 'api/render?' + query)).arrayBuffer());

  await page.goto(base, { waitUntil: 'load' });
  await page.waitForFunction(() => Number(document.body.dataset.renders || 0) >= 1);
  // The page writes SVG, as its preview: the command line shown writes what is shown.
  const openedLine = 'tarvolk --preset walking --pictures 24 --pins 16 --format svg';
  check(await text('#command-line') === openedLine,
    'the page starts with the walking look as an SVG: ' + await text('#command-line'));
  check((await text('#config-file')).includes('format = svg\n'), 'and so does the config file');
  check(await page.$eval('#value-format', (e) => e.value) === 'svg', 'the format control shows svg');
  const controls = await page.$$eval('.control', (all) => all.map((c) => c.id));
  const description = await (await fetchAsBrowser(base + 'api/parameters')).json();
  const all = description.groups.flatMap((g) => g.parameters).filter((p) => p.name !== 'preset');
  const offered = all.filter((p) => p.drawn).map((p) => p.name);
  check(offered.every((n) => controls.includes('control-' + n)),
    'a control for every setting a preview uses (' + offered.length + ')');
  // Where the run writes, how it speaks, its threads: nothing a browser can use.
  const commandLineOnly = ['jobs', 'directory', 'output', 'quiet', 'progress', 'no-progress'];
  check(commandLineOnly.every((n) => all.some((p) => p.name === n && !p.drawn)) &&
    commandLineOnly.every((n) => !controls.includes('control-' + n)),
    'no control for the command line\'s own options: ' + controls.filter((id) => commandLineOnly.includes(id.slice(8))).join(' '));
  // Numbers shown as the command line would use them, not the floors of their ranges.
  check(await page.$eval('#value-fps', (e) => e.placeholder) === '10' &&
    (await text('#help-fps')).includes('follows delay'),
    'an unset fps shows the delay\'s 10 frames a second: ' + await page.$eval('#value-fps', (e) => e.placeholder));
  check(await page.$eval('#value-quality', (e) => e.placeholder) === '',
    'an unset quality shows no number for svg: ' + await page.$eval('#value-quality', (e) => e.placeholder));
  // Every reset button names its setting, and every help is linked to its control.
  const resets = await page.$$eval('.control button.unset', (all) => all.map((b) => b.getAttribute('aria-label') || b.textContent));
  check(resets.length === offered.length && new Set(resets).size === resets.length &&
    offered.every((n) => resets.includes('reset ' + n)),
    'every reset button has a name of its own (' + new Set(resets).size + ' of ' + resets.length + ')');
  const unlinked = await page.$$eval('.control', (all) => all.filter((c) => {
    const name = c.id.slice('control-'.length);
    const field = c.querySelector('#value-' + CSS.escape(name));
    const ids = (field?.getAttribute('aria-describedby') || '').split(' ');
    return !ids.includes('help-' + name) || !document.getElementById('help-' + name);
  }).map((c) => c.id));
  check(unlinked.length === 0, 'every control is described by its help: ' + unlinked.join(' '));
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
  check(await text('#command-line') === 'tarvolk --preset walking --yaw 42 --pictures 24 --pins 16 --format svg',
    'moving the slider updates the command line: ' + await text('#command-line'));
  // The address follows without a reload (the page's own state survives).
  check(await page.evaluate(() => new URLSearchParams(location.search).get('yaw')) === '42' &&
    await page.evaluate(() => location.search.includes('preset=walking') && location.search.includes('pictures=24')),
    'the address holds the settings: ' + await page.evaluate(() => location.search));
  check(await page.evaluate(() => performance.getEntriesByType('navigation').length === 1 &&
    window.tarvolkPreview !== undefined && Number(document.body.dataset.renders) >= 2),
    'without a reload');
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

  // A value the model cannot draw: its message beside the control, the picture kept. The
  // picture of the body length taken back is awaited first: on a loaded machine it may still
  // be on its way once the command line has changed, and it would then come after the value.
  for (let i = 0; i < 50 && !Buffer.from(await pictureBytes()).equals(moved); ++i) await new Promise((r) => setTimeout(r, 100));
  check(Buffer.from(await pictureBytes()).equals(moved), 'the body length taken back, the picture is the one before it');
  const shownBefore = await page.$eval('#picture', (e) => e.dataset.picture);
  await page.click('#value-spine-density', { clickCount: 3 });
  await page.keyboard.type('3');
  await page.waitForFunction(() => !document.getElementById('problem-spine-density').hidden);
  const problem = await text('#problem-spine-density');
  check(problem.startsWith('--spine-density 3: gives 45 spine points'), 'a refused value shows the check\'s message: ' + problem);
  await new Promise((r) => setTimeout(r, 400));
  check(await page.$eval('#picture', (e) => e.dataset.picture) === shownBefore, 'the last good picture stays');
  check(Buffer.from(await pictureBytes()).equals(moved), 'and it is the same picture');
  await page.click('#control-spine-density .unset');
  await page.waitForFunction(() => document.getElementById('problem-spine-density').hidden);
  check(await page.$eval('#value-spine-density', (e) => e.value) === '',
    'the message goes when the value is taken back, and so does the value');

  // A value changed while the check of the settings before it is under way: the picture that
  // follows that check is drawn with the settings it passed, not with the newer ones it has
  // not seen (a refused spine density here, which the server would answer 400). The page's
  // fetch is wrapped so that the change comes as the check's answer arrives, and the change's
  // own debounced update is held until the render has been asked for: the same order on a
  // fast machine and on a loaded one, where a keystroke may come as a check returns.
  const beforeRace = await renders();
  await page.evaluate(() => {
    const realFetch = window.fetch;
    const realTimeout = window.setTimeout;
    const race = { asked: [], held: [], changed: false, restore: () => { window.fetch = realFetch; } };
    window.tarvolkRace = race;
    window.fetch = async (url, options) => {
      race.asked.push(String(url));
      const answer = await realFetch(url, options);
      if (!race.changed && String(url).startsWith('/api/check?') && String(url).includes('pitch=20')) {
        race.changed = true;
        window.setTimeout = (callback) => { race.held.push(callback); return 0; };
        const field = document.getElementById('value-spine-density');
        field.value = '3';
        field.dispatchEvent(new Event('input', { bubbles: true }));
        window.setTimeout = realTimeout;
      }
      return answer;
    };
    const pitch = document.getElementById('value-pitch');
    pitch.value = '20';
    pitch.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.waitForFunction(() => window.tarvolkRace.asked.some((url) => url.startsWith('/api/render?')));
  const raced = await page.evaluate(() => {
    const race = window.tarvolkRace;
    race.restore();
    const settings = (url) => Object.fromEntries(new URLSearchParams(url.slice(url.indexOf('?') + 1)));
    const checked = race.asked.find((url) => url.startsWith('/api/check?'));
    const drawn = race.asked.find((url) => url.startsWith('/api/render?'));
    return { checked: settings(checked), drawn: settings(drawn), url: drawn, held: race.held.length };
  });
  check(raced.held === 1 && raced.checked.pitch === '20' && raced.checked['spine-density'] === undefined &&
    raced.drawn.pitch === '20' && raced.drawn['spine-density'] === undefined,
    'a value changed while a check is under way is not drawn unchecked: ' + raced.url + ' (' + raced.held + ' update held)');
  await page.waitForFunction((n) => Number(document.body.dataset.renders) > n, {}, beforeRace);
  // The render of the settings before may have come in first: the picture is awaited.
  const racedPicture = await served('preset=walking&yaw=42&pitch=20&pictures=24&pins=16&format=svg');
  for (let i = 0; i < 50 && !Buffer.from(await pictureBytes()).equals(racedPicture); ++i) await new Promise((r) => setTimeout(r, 100));
  check(Buffer.from(await pictureBytes()).equals(racedPicture), 'the picture is the one of the settings checked');
  // Its own update, let go, checks it and shows the refusal beside its control.
  await page.evaluate(() => window.tarvolkRace.held.forEach((update) => update()));
  await page.waitForFunction(() => !document.getElementById('problem-spine-density').hidden);
  check((await text('#problem-spine-density')).startsWith('--spine-density 3: '),
    'and the held update shows the check\'s refusal: ' + await text('#problem-spine-density'));
  await page.click('#control-spine-density .unset');
  await page.waitForFunction(() => document.getElementById('problem-spine-density').hidden);
  await page.click('#control-pitch .unset');
  await page.waitForFunction(() => !document.getElementById('command-line').textContent.includes('--pitch'));
  for (let i = 0; i < 50 && !Buffer.from(await pictureBytes()).equals(moved); ++i) await new Promise((r) => setTimeout(r, 100));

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
  // The quality each encoder uses when none is given.
  for (const [format, shown] of [['mp4', '55'], ['webm', '37'], ['webp', 'lossless']]) {
    await page.select('#value-format', format);
    await page.waitForFunction((f) => document.getElementById('command-line').textContent.endsWith('--format ' + f), {}, format);
    check(await page.$eval('#value-quality', (e) => e.placeholder) === shown,
      'an unset quality shows ' + format + '\'s default ' + shown + ': ' + await page.$eval('#value-quality', (e) => e.placeholder));
  }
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
  // The player: the SVG's own timeline, paused and set to the frame chosen.
  // What the SVG shows and the slider says; with `leaving`, nothing while the slider is at that
  // frame (for a wait).
  const frameState = (leaving) => {
    const svg = document.querySelector('#picture svg');
    const slider = Number(document.getElementById('frame-slider').value);
    if (slider === leaving) return null;
    const visible = [...svg.querySelectorAll('g.frame')].filter((g) => getComputedStyle(g).visibility === 'visible');
    return { time: svg.getCurrentTime(), paused: svg.animationsPaused(), visible: visible.map((g) => g.id),
      slider, frames: Number(document.getElementById('frame-slider').max) };
  };
  const shownFrame = () => page.evaluate(frameState, 0);
  if (await page.evaluate(() => window.tarvolkPreview.playing)) await page.click('#play');
  const pausedAt = await shownFrame();
  await new Promise((r) => setTimeout(r, 500));
  const stillAt = await shownFrame();
  check(pausedAt.frames === 24 && stillAt.time === pausedAt.time && stillAt.slider === pausedAt.slider &&
    stillAt.visible.length === 1 && stillAt.visible[0] === 'frame' + stillAt.slider,
    'paused, the frame stays: ' + JSON.stringify(stillAt));
  await page.$eval('#frame-slider', (e) => { e.value = '5'; e.dispatchEvent(new Event('input', { bubbles: true })); });
  const atFive = await shownFrame();
  // Each frame is shown for the delay, 10 hundredths: frame 5 from 0.4 s to 0.5 s.
  check(atFive.visible.join() === 'frame5' && atFive.time > 0.4 && atFive.time < 0.5 && atFive.paused,
    'the frame slider shows frame 5 (SVG time ' + atFive.time + ', visible ' + atFive.visible.join() + ')');
  check(await text('#frame-shown') === '5 / 24', 'and says so: ' + await text('#frame-shown'));
  // The time a frame is drawn for can be from before the click that starts the play (the
  // frame began first): here every frame's time is put 50 ms early, so that the first one
  // always is.
  await page.evaluate(() => {
    const realFrame = window.requestAnimationFrame;
    window.tarvolkRealFrame = realFrame;
    window.requestAnimationFrame = (step) => realFrame((time) => step(time - 50));
  });
  await page.click('#play');
  // Read as the slider leaves frame 5: read later, a loaded machine may have gone round the
  // 2.4 s of the animation to frame 5 again.
  const playing = await (await page.waitForFunction(frameState, {}, 5)).jsonValue();
  await page.evaluate(() => { window.requestAnimationFrame = window.tarvolkRealFrame; });
  // On: the frame after 5 comes first, not the one before it.
  check(playing.visible.join() === 'frame' + playing.slider && playing.slider > 5,
    'play moves on through the frames: ' + JSON.stringify(playing));
  // Four times as fast: 0.15 s of play is 0.6 s of the animation, six frames of 0.1 s.
  await page.select('#speed', '4');
  const fastFrom = await page.evaluate(() => window.tarvolkPreview.frame);
  await new Promise((r) => setTimeout(r, 150));
  const fastTo = await page.evaluate(() => window.tarvolkPreview.frame);
  check((fastTo - fastFrom + 24) % 24 >= 3, 'at 4x about six frames pass in 0.15 s (' + fastFrom + ' to ' + fastTo + ')');
  await page.select('#speed', '1');
  await page.click('#play');

  // A busy server: the render is asked again after the Retry-After the answer names.
  await page.setRequestInterception(true);
  const renderTimes = [];
  const answerBusyOnce = (request) => {
    if (request.isInterceptResolutionHandled()) return;
    if (request.url().includes('/api/render?') && !request.url().includes('download=')) {
      renderTimes.push(Date.now());
      if (busyAnswers === 0) {
        busyAnswers = 1;
        provoked.add(request);
        request.respond({ status: 503, headers: { 'Retry-After': '1', 'Content-Type': 'text/plain' }, body: 'the server is busy\n' });
        return;
      }
    }
    request.continue();
  };
  page.on('request', answerBusyOnce);
  const beforeBusy = await renders();
  await page.click('#value-pitch', { clickCount: 3 });
  await page.keyboard.type('10');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('busy'));
  await page.waitForFunction((n) => Number(document.body.dataset.renders) > n, {}, beforeBusy);
  page.off('request', answerBusyOnce);
  await page.setRequestInterception(false);
  check(busyAnswers === 1 && renderTimes.length === 2 && renderTimes[1] - renderTimes[0] >= 900,
    'a 503 is asked again after its Retry-After of 1 s (' + (renderTimes[1] - renderTimes[0]) + ' ms, ' + renderTimes.length + ' asks)');
  check(Buffer.from(await pictureBytes()).equals(await served('preset=walking&pitch=10&yaw=42&pictures=24&pins=16&format=svg')),
    'and the picture is drawn');

  // Reset all: back to the settings the page opened with, not to none.
  await page.click('#reset-all');
  await page.waitForFunction((line) => document.getElementById('command-line').textContent === line, {}, openedLine);
  check(await page.$eval('#value-yaw', (e) => e.value) === '' && await page.$eval('#value-format', (e) => e.value) === 'svg' &&
    await page.$eval('#preset-choice', (e) => e.value) === 'walking',
    'reset all brings back the opened settings: ' + await text('#command-line'));

  // Animations. A toggle beside the slider of every setting the description says animates,
  // named after it, and no other; its fields described by the animation's help.
  const animates = all.filter((p) => p.animates).map((p) => p.name);
  const toggles = await page.$$eval('.control button[aria-pressed]', (all) => all.map((b) => b.getAttribute('aria-label')));
  check(animates.includes('yaw') && !animates.includes('pins') && toggles.length === animates.length &&
    animates.every((n) => toggles.includes('animate ' + n)),
    'an animate toggle for each of the ' + animates.length + ' settings that animate: ' + toggles.join(', '));
  const undescribed = await page.$$eval('.c-animation input, .c-animation select', (all) => all.filter((e) => {
    const ids = (e.getAttribute('aria-describedby') || '').split(' ');
    return !e.getAttribute('aria-label') || !document.querySelector('label[for="' + e.id + '"]') ||
      !ids.every((id) => document.getElementById(id)) || !ids.some((id) => id.startsWith('animate-help-'));
  }).map((e) => e.id));
  check(undescribed.length === 0, 'every animation field is labelled and described by its help: ' + undescribed.join(' '));
  const search = () => page.evaluate(() => location.search);
  const value = (selector) => page.$eval(selector, (e) => e.value);
  const typeInto = async (selector, typed) => {
    await page.click(selector, { clickCount: 3 });
    await page.keyboard.type(typed);
  };
  // The command line's words once the check has answered for the settings that hold the
  // animate value.
  const untilLine = (animate) => page.waitForFunction((a) => {
    const line = document.getElementById('command-line').textContent;
    return a ? line.includes(a) : !line.includes('--animate');
  }, {}, animate);
  // Waits for the picture of the settings (the renders that follow a change): the page's
  // picture once it stops changing.
  const pictureOf = async (query) => {
    const expected = await served(query);
    let shown = Buffer.from(await pictureBytes());
    for (let i = 0; i < 50 && !shown.equals(expected); ++i) {
      await new Promise((r) => setTimeout(r, 100));
      shown = Buffer.from(await pictureBytes());
    }
    return { shown, expected };
  };
  const openedWords = shellWords(openedLine);
  const yawSlider = all.find((p) => p.name === 'yaw').slider;
  const yawBefore = await value('#slider-yaw');
  await page.click('#animate-yaw');
  await untilLine('--animate');
  check(await value('#animate-from-yaw') === yawBefore && await value('#animate-to-yaw') === String(yawSlider.max) &&
    await value('#animate-shape-yaw') === 'ramp',
    'a new animation goes from the value now (' + yawBefore + ') to the slider\'s end: ' +
    await value('#animate-from-yaw') + ' to ' + await value('#animate-to-yaw'));
  await typeInto('#animate-from-yaw', '0');
  await typeInto('#animate-to-yaw', '360');
  await page.select('#animate-shape-yaw', 'loop');
  await untilLine('yaw=0:360:loop');
  const turning = await text('#command-line');
  check(turning === openedLine + ' --animate yaw=0:360:loop' &&
    JSON.stringify(shellWords(turning)) === JSON.stringify(openedWords.concat(['--animate', 'yaw=0:360:loop'])),
    'animating yaw from 0 to 360 in a loop gives the command line --animate yaw=0:360:loop: ' + turning);
  check((await text('#config-file')).endsWith('\nanimate = yaw=0:360:loop\n'), 'and the config line: ' + JSON.stringify((await text('#config-file')).split('\n').slice(-2)));
  check(await search() === '?preset=walking&pictures=24&animate=yaw%3D0%3A360%3Aloop', 'and the address: ' + await search());
  check(await value('#value-animate') === 'yaw=0:360:loop', 'the animate field shows the one value: ' + await value('#value-animate'));
  check(await page.$eval('#slider-yaw', (e) => e.disabled) && await page.$eval('#value-yaw', (e) => e.disabled) &&
    (await text('#help-yaw')).includes('animated') && await page.$eval('#animate-yaw', (e) => e.getAttribute('aria-pressed')) === 'true',
    'while yaw animates its slider is off and says so: ' + await text('#help-yaw'));
  const turnQuery = 'preset=walking&pictures=24&animate=' + encodeURIComponent('yaw=0:360:loop') + '&format=svg';
  const turn = await pictureOf(turnQuery);
  const turnFile = commandLineFiles(shellWords(turning).slice(1))['tarvolk.svg'];
  check(turn.shown.equals(turn.expected) && turnFile && turn.shown.equals(turnFile) && !turn.shown.equals(first),
    'the picture is the animation /api/render?' + turnQuery + ' answers and the command line writes (' +
    turn.shown.length + ' bytes, sha256 ' + digest(turn.shown).slice(0, 16) + ')');
  // Off again: the fixed value is back, and so is the slider.
  await page.click('#animate-yaw');
  await untilLine('');
  check(await text('#command-line') === openedLine && await search() === '?preset=walking&pictures=24' &&
    !await page.$eval('#slider-yaw', (e) => e.disabled) && await page.$eval('#animation-yaw', (e) => e.hidden),
    'turned off, the animation leaves the command line, the address and the slider: ' + await text('#command-line'));

  // Two animations in the order they were set, not in the order of the settings.
  await page.click('#animate-pitch');
  await typeInto('#animate-from-pitch', '10');
  await typeInto('#animate-to-pitch', '40');
  await untilLine('pitch=10:40');
  await page.click('#animate-yaw');
  await typeInto('#animate-from-yaw', '0');
  await typeInto('#animate-to-yaw', '360');
  await page.select('#animate-shape-yaw', 'loop');
  await untilLine('pitch=10:40,yaw=0:360:loop');
  const both = 'pitch=10:40,yaw=0:360:loop';
  check(JSON.stringify(shellWords(await text('#command-line'))) === JSON.stringify(openedWords.concat(['--animate', both])) &&
    (await text('#config-file')).endsWith('\nanimate = ' + both + '\n') &&
    await search() === '?preset=walking&pictures=24&animate=' + encodeURIComponent(both),
    'pitch, then yaw: --animate ' + both + ' (' + await text('#command-line') + ', ' + await search() + ')');
  const twoQuery = 'preset=walking&pictures=24&animate=' + encodeURIComponent(both) + '&format=svg';
  const two = await pictureOf(twoQuery);
  check(two.shown.equals(two.expected) && !two.shown.equals(turn.shown), 'and the picture is theirs');

  // An animation the check refuses: its message beside its control, the picture kept.
  const keptPicture = await page.$eval('#picture', (e) => e.dataset.picture);
  // Turned on and given its ends in one step: typed, a loaded machine may draw the animation
  // on its way (from the value now to the slider's end, which can be drawn) before the
  // refused end comes, and that picture would be the last one.
  await page.evaluate(() => {
    document.getElementById('animate-body-length').click();
    for (const [end, typed] of [['from', '10'], ['to', '-2']]) {
      const field = document.getElementById('animate-' + end + '-body-length');
      field.value = typed;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await page.waitForFunction(() => !document.getElementById('problem-body-length').hidden &&
    document.getElementById('problem-body-length').textContent.includes('body-length=10:-2'));
  const refusedAnimate = both + ',body-length=10:-2';
  const refusal = await (await fetchAsBrowser(base + 'api/check?preset=walking&pictures=24&animate=' +
    encodeURIComponent(refusedAnimate) + '&format=svg')).json();
  check(!refusal.ok && refusal.parameter === 'animate' && await text('#problem-body-length') === refusal.message,
    'an undrawable animation shows the check\'s refusal beside body-length: ' + await text('#problem-body-length'));
  await new Promise((r) => setTimeout(r, 400));
  check(await page.$eval('#picture', (e) => e.dataset.picture) === keptPicture &&
    Buffer.from(await pictureBytes()).equals(two.shown) && (await text('#status')).startsWith('not drawn'),
    'and the last picture stays: ' + await text('#status'));
  await page.click('#animate-body-length');
  await page.waitForFunction(() => document.getElementById('problem-body-length').hidden);
  await untilLine(both);
  check(await value('#value-animate') === both, 'turned off, the refused animation goes and the others stay');
  // The animate field holds the same one value: typed there, the toggles follow, and keys
  // between the ends stay while an end is changed.
  await typeInto('#value-animate', 'pitch=5:15:ease,yaw=0:90:0');
  await untilLine('pitch=5:15:ease,yaw=0:90:0');
  const typed = await page.evaluate(() => ['pitch', 'yaw'].map((n) => [
    document.getElementById('animate-' + n).getAttribute('aria-pressed'), document.getElementById('animate-from-' + n).value,
    document.getElementById('animate-to-' + n).value, document.getElementById('animate-shape-' + n).value].join(' ')));
  check(typed.join(', ') === 'true 5 15 ease, true 0 0 ramp' && (await text('#animate-help-yaw')).includes('through 90'),
    'the animations typed in the animate field are the toggles\' (' + typed.join(', ') + '; ' + await text('#animate-help-yaw') + ')');
  await typeInto('#animate-to-yaw', '45');
  await untilLine('yaw=0:90:45');
  check(await value('#value-animate') === 'pitch=5:15:ease,yaw=0:90:45', 'and the field follows the toggles\' fields: ' + await value('#value-animate'));
  await page.click('#reset-all');
  await page.waitForFunction((line) => document.getElementById('command-line').textContent === line, {}, openedLine);
  check(await page.$$eval('.control button[aria-pressed="true"]', (all) => all.length) === 0,
    'reset all turns every animation off');

  // An address's settings: shown on opening, on a phone's screen.
  const phone = await browser.newPage();
  recordRefusals(phone, 'phone');
  phone.on('pageerror', (error) => consoleErrors.push('page error: ' + error.message));
  await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 });
  await phone.goto(base + '?preset=walking&yaw=45', { waitUntil: 'load' });
  await phone.waitForFunction(() => Number(document.body.dataset.renders || 0) >= 1);
  const phoneLine = await phone.$eval('#command-line', (e) => e.textContent);
  check(await phone.$eval('#value-yaw', (e) => e.value) === '45' && phoneLine.includes('--yaw 45') &&
    phoneLine.includes('--preset walking'), 'the address /?preset=walking&yaw=45 is shown: ' + phoneLine);
  const phoneFits = () => phone.evaluate(() => {
    const width = window.innerWidth;
    const wide = [...document.querySelectorAll('body *')].filter((e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && (r.right > width + 0.5 || r.left < -0.5);
    }).map((e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : ''));
    return { width, scroll: document.documentElement.scrollWidth, wide };
  });
  const fits = await phoneFits();
  check(fits.width === 390 && fits.scroll <= 390 && fits.wide.length === 0,
    'at 390x844 nothing is wider than the screen: ' + JSON.stringify(fits).slice(0, 300));
  const order = await phone.evaluate(() => ({
    picture: document.getElementById('picture-frame').getBoundingClientRect().bottom,
    settings: document.getElementById('settings').getBoundingClientRect().top,
    player: document.getElementById('player').getBoundingClientRect().bottom,
  }));
  check(order.picture <= order.settings && order.player <= order.settings && order.picture < 844,
    'the picture and its player come before the controls: ' + JSON.stringify(order));
  const background = () => phone.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
  const light = await background();
  await phone.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = await background();
  check(light !== dark && dark !== 'rgba(0, 0, 0, 0)', 'dark mode changes the background (' + light + ' to ' + dark + ')');
  await phone.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  // A setting the address names that the server does not know is the check's refusal.
  await phone.goto(base + '?preset=walking&bogus=1', { waitUntil: 'load' });
  await phone.waitForFunction(() => !document.getElementById('general-problem').hidden);
  check(await phone.$eval('#general-problem', (e) => e.textContent) === "unknown parameter 'bogus'" &&
    (await phone.$eval('#address-only-list', (e) => e.textContent)).includes('--bogus 1'),
    'an unknown setting in the address is shown as refused: ' + await phone.$eval('#general-problem', (e) => e.textContent));
  await phone.click('#address-only-list button[aria-label="remove bogus"]');
  await phone.waitForFunction(() => Number(document.body.dataset.renders || 0) >= 1);
  check(await phone.evaluate(() => location.search) === '?preset=walking', 'taken away, it leaves the address');
  // An address's animation turns its setting's toggle on, with its ends and shape.
  await phone.goto(base + '?preset=walking&animate=yaw%3D0%3A360%3Aloop', { waitUntil: 'load' });
  await phone.waitForFunction(() => Number(document.body.dataset.renders || 0) >= 1);
  const opened = await phone.evaluate(() => ({
    pressed: document.getElementById('animate-yaw').getAttribute('aria-pressed'),
    from: document.getElementById('animate-from-yaw').value, to: document.getElementById('animate-to-yaw').value,
    shape: document.getElementById('animate-shape-yaw').value, slider: document.getElementById('slider-yaw').disabled,
    line: document.getElementById('command-line').textContent,
    on: [...document.querySelectorAll('.control button[aria-pressed="true"]')].map((b) => b.id),
  }));
  check(opened.pressed === 'true' && opened.from === '0' && opened.to === '360' && opened.shape === 'loop' &&
    opened.slider && opened.on.join() === 'animate-yaw' && shellWords(opened.line).slice(-2).join(' ') === '--animate yaw=0:360:loop',
    'the address /?preset=walking&animate=yaw%3D0%3A360%3Aloop turns the yaw animation on: ' + JSON.stringify(opened));
  const animatedFits = await phoneFits();
  check(animatedFits.scroll <= 390 && animatedFits.wide.length === 0,
    'with an animation on, nothing is wider than the screen: ' + JSON.stringify(animatedFits).slice(0, 300));
  // A frame the check refuses is shown beside the animation it names, not the first one.
  const frameRefused = 'preset=walking&pins=0&wave-amplitude=0&picture-size=12.5&animate=' +
    encodeURIComponent('yaw=0:90,body-length=10:-2.0');
  const frameRefusal = await (await fetchAsBrowser(base + 'api/check?' + frameRefused + '&format=svg')).json();
  await phone.goto(base + '?' + frameRefused, { waitUntil: 'load' });
  // The controls are built once the description has come, after the load event.
  await phone.waitForFunction(() => document.getElementById('problem-body-length')?.hidden === false);
  const beside = await phone.evaluate(() => ({
    bodyLength: document.getElementById('problem-body-length').textContent,
    yaw: document.getElementById('problem-yaw').hidden,
    to: document.getElementById('animate-to-body-length').value,
  }));
  check(frameRefusal.message?.startsWith('--animate body-length=10:-2: frame ') && beside.bodyLength === frameRefusal.message &&
    beside.yaw && beside.to === '-2.0',
    'a frame\'s refusal shows beside the animation it names: ' + JSON.stringify(beside));
  // A frame's refusal shows beside the animation of the setting it speaks of, not beside the
  // first animation of the list: the pins stop fitting as the body shortens, whatever the yaw.
  const pinsRefused = 'preset=walking&animate=' + encodeURIComponent('yaw=0:360:loop,body-length=10:-2');
  const pinsRefusal = await (await fetchAsBrowser(base + 'api/check?' + pinsRefused + '&format=svg')).json();
  await phone.goto(base + '?' + pinsRefused, { waitUntil: 'load' });
  await phone.waitForFunction(() => [...document.querySelectorAll('.control .problem')].some((e) => !e.hidden));
  const sizeRefused = await phone.evaluate(() => [...document.querySelectorAll('.control .problem')].filter((e) => !e.hidden)
    .map((e) => e.id + ': ' + e.textContent));
  check(/^--animate body-length=10:-2: frame \d+ has body length [-0-9.e]+: cannot draw \d+ pins: /.test(pinsRefusal.message ?? '') &&
    sizeRefused.length === 1 && sizeRefused[0] === 'problem-body-length: ' + pinsRefusal.message,
    'a frame\'s refusal shows beside the body length\'s animation: ' + JSON.stringify(pinsRefusal) + ' | ' + sizeRefused.join(' | '));
  await phone.close();

  if (screenshotFile) {
    // The walking look with two animations, one of them among the first controls.
    await page.goto(base + '?preset=walking&pictures=24&animate=' +
      encodeURIComponent('body-thickness=1:3:pingpong,yaw=0:360:loop'), { waitUntil: 'load' });
    await page.waitForFunction(() => Number(document.body.dataset.renders || 0) >= 1);
    await page.evaluate(() => window.scrollTo(0, 0));
    await new Promise((r) => setTimeout(r, 800));
    await page.setViewport({ width: 1280, height: 800 });
    await page.screenshot({ path: screenshotFile, fullPage: false });
    console.log('screenshot: ' + screenshotFile);
  }
  const refused = refusedAnswers.length ? await refusalsText() : '';
  check(consoleErrors.length === 0, 'no console errors' + (consoleErrors.length ? ': ' + consoleErrors.join(' | ') +
    (refused ? ' (the refused answers: ' + refused + ')' : '') : ''));
  check(refusedAnswers.length === 0, 'no refused answer the test did not ask for' +
    (refused ? ': ' + refused : ''));
} catch (error) {
  check(false, 'the page test ran to its end: ' + error.stack +
    (consoleErrors.length ? '\n  console: ' + consoleErrors.join(' | ') : '') +
    (refusedAnswers.length ? '\n  refused: ' + await refusalsText() : ''));
} finally {
  await browser.close();
  server.kill('SIGTERM');
  const code = await new Promise((resolve) => server.once('exit', (c) => resolve(c)));
  check(code === 0, 'the server ends with status 0 on SIGTERM (' + code + ')' + (serverErr ? ': ' + serverErr : ''));
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures.length === 0 ? 'all checks passed' : failures.length + ' checks failed');
process.exit(failures.length === 0 ? 0 : 1);
