// How long a slider's redraw takes in the preview page, in headless Chromium: from one key
// on the yaw slider to the new picture shown (the page's pause before it asks, the check,
// the render and the picture put in place), ROUNDS times, against the page's own pause.
//   node bench/page-redraw.mjs TARVOLK_EXE [CHROMIUM]        (ROUNDS=20 in the environment)
// puppeteer-core is the one tests/browser installs (bash scripts/install-deps.sh).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { createRequire } from 'node:module';

const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(path.join(here, '../tests/browser/package.json'));
const puppeteer = require('puppeteer-core');
const [tarvolkArg, chromium = '/usr/bin/chromium'] = process.argv.slice(2);
const rounds = Number(process.env.ROUNDS || 20);
if (!tarvolkArg) {
  console.error('usage: node bench/page-redraw.mjs TARVOLK_EXE [CHROMIUM]');
  process.exit(2);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvolk-redraw-'));
const server = spawn(path.resolve(tarvolkArg), ['--serve', '127.0.0.1:0'],
  { cwd: work, stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((resolve, reject) => {
  readline.createInterface({ input: server.stdout }).once('line', (line) => {
    const match = /(http:\/\/\S+\/)/.exec(line);
    if (match) resolve(match[1]); else reject(new Error('no address in: ' + line));
  });
});
const args = ['--headless', '--disable-gpu', '--no-first-run', '--user-data-dir=' + path.join(work, 'profile')];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
try {
  const page = await browser.newPage();
  await page.goto(base, { waitUntil: 'load' });
  await page.waitForFunction(() => Number(document.body.dataset.renders || 0) >= 1);
  const pause = await page.evaluate(() => window.tarvolkPreview?.debounceMs ?? null);
  await page.focus('#slider-yaw');
  // Timed inside the page: from the slider's input event to the picture counted as shown
  // (body's data-renders), so that the driver's own round trips do not count.
  await page.evaluate(() => {
    window.redrawTimes = [];
    const slider = document.getElementById('slider-yaw');
    slider.addEventListener('input', () => { window.inputAt = performance.now(); });
    new MutationObserver(() => {
      if (window.inputAt !== undefined) window.redrawTimes.push(performance.now() - window.inputAt);
      window.inputAt = undefined;
    }).observe(document.body, { attributes: true, attributeFilter: ['data-renders'] });
  });
  for (let i = 0; i < rounds; ++i) {
    const before = await page.evaluate(() => Number(document.body.dataset.renders));
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    await page.waitForFunction((n) => Number(document.body.dataset.renders) > n, {}, before);
    if (i === rounds - 1) {
      const last = await page.evaluate(() => performance.getEntriesByType('resource')
        .filter((e) => e.name.includes('/api/')).slice(-2)
        .map((e) => `${new URL(e.name).pathname} ${e.duration.toFixed(1)} ms`));
      console.log('the last key\'s requests: ' + last.join(', '));
    }
    await new Promise((r) => setTimeout(r, 300));
  }
  const times = await page.evaluate(() => window.redrawTimes);
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
  console.log(`${new Date().toISOString().slice(0, 16)} UTC, ${os.cpus().length} threads, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`slider redraw over ${rounds} keys: min ${at(0)} ms, median ${at(0.5)} ms, max ${at(1)} ms` +
    (pause === null ? '' : ` (the page's pause ${pause} ms)`));
} finally {
  await browser.close();
  server.kill('SIGTERM');
  fs.rmSync(work, { recursive: true, force: true });
}
