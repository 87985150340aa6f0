// A binary glTF of tarvolk in three.js: GLTFLoader loads it in headless Chromium (Debian's
// /usr/bin/chromium, driven by puppeteer-core) from a page served from a temporary folder,
// and the test checks that it loads without a console error, that the file's camera is the
// one the page views through, and that playing its animation shows frame k alone at each
// time between (k - 1) x delay and k x delay (its node's world scale 1, every other's 0),
// and that the whole round is frames x delay long.
//   node three-test.mjs TARVOLK_EXE [CHROMIUM] [--screenshot FILE]
// Exit status 0 when all holds, 1 when not, 77 (skipped) when Chromium, puppeteer-core or
// three is missing. With --screenshot it saves the page's picture of frame 1.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const shotAt = args.indexOf('--screenshot');
const screenshotFile = shotAt >= 0 ? args.splice(shotAt, 2)[1] : '';
const [tarvolk, chromium = '/usr/bin/chromium'] = args;

function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(SKIP);
}
if (!tarvolk) {
  console.error('usage: node three-test.mjs TARVOLK_EXE [CHROMIUM] [--screenshot FILE]');
  process.exit(2);
}
if (!fs.existsSync(chromium)) skip('no Chromium at ' + chromium);
const threeDir = path.join(here, 'node_modules', 'three');
if (!fs.existsSync(threeDir)) skip('three is not installed (scripts/install-deps.sh)');
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  skip('puppeteer-core is not installed (scripts/install-deps.sh)');
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvolk-three-'));
const FRAMES = 6;
const DELAY = 20;  // hundredths
const looks = [
  { file: 'walk.glb',
    args: ['--pictures', String(FRAMES), '--delay', String(DELAY), '--wave-amplitude', '1',
           '--yaw', '30', '--pitch', '25', '--fill', '#b0c4de'] },
  { file: 'plain.glb', args: ['--pictures', String(FRAMES), '--delay', String(DELAY)] },
  { file: 'fill.glb',
    args: ['--pictures', String(FRAMES), '--delay', String(DELAY), '--hidden-lines', 'remove',
           '--fill', '#6699cc', '--color', 'navy'] },
  { file: 'turn.glb',
    args: ['--pictures', String(FRAMES), '--delay', String(DELAY), '--animate', 'yaw=0:360:loop'] },
];
// The view whose picture the file's camera must show, mirrored or not: a walking frame at
// a yaw where the chip is not the same as its mirror image, filled, with no border square.
const SHAPE = ['--pictures', '1', '--wave-amplitude', '1', '--yaw', '30', '--pitch', '25',
               '--fill', '#000000', '--color', 'black', '--hidden-lines', 'remove'];
function tarvolkRun(args) {
  const run = spawnSync(tarvolk, ['--quiet', ...args], { cwd: work, input: '', encoding: 'utf8' });
  if (run.status !== 0) {
    console.error(`tarvolk ${args.join(' ')} failed: ${run.stderr}`);
    process.exit(1);
  }
}
for (const look of looks) tarvolkRun(['--format', 'glb', '-o', look.file, ...look.args]);
tarvolkRun(['--format', 'glb', '-o', 'shape.glb', ...SHAPE]);
tarvolkRun(['--format', 'png', '-o', 'shape-%d.png', '--border', 'none', ...SHAPE]);

const page = `<!doctype html><html><head><meta charset="utf-8">
<script type="importmap">{"imports":{"three":"/three/build/three.module.js",
"three/addons/":"/three/examples/jsm/"}}</script></head>
<body style="margin:0;background:#fff"><script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
window.check = async (file, delay) => {
  const gltf = await new GLTFLoader().loadAsync('/files/' + file);
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setSize(480, 480);
  renderer.setClearColor(0xffffff);
  document.body.replaceChildren(renderer.domElement);
  const scene = gltf.scene;
  scene.add(new THREE.AmbientLight(0xffffff, 1.5));
  const light = new THREE.DirectionalLight(0xffffff, 2);
  light.position.set(0.3, 1, 1);
  scene.add(light);
  const camera = gltf.cameras[0];
  const mixer = new THREE.AnimationMixer(scene);
  const clip = gltf.animations[0];
  mixer.clipAction(clip).play();
  const frames = scene.children.filter((o) => o.name.startsWith("frame-"));
  const shown = [];
  const cameraAt = [];
  for (let k = 1; k <= frames.length; ++k) {
    mixer.setTime((k - 0.5) * delay / 100);
    scene.updateMatrixWorld(true);
    shown.push(frames.filter((f) => f.getWorldScale(new THREE.Vector3()).x === 1)
                     .map((f) => f.name));
    cameraAt.push(camera.getWorldDirection(new THREE.Vector3()).toArray());
    renderer.render(scene, camera);
  }
  mixer.setTime(0.5 * delay / 100);
  scene.updateMatrixWorld(true);
  renderer.render(scene, camera);
  return { duration: clip.duration, frames: frames.length, shown, cameraAt,
           camera: camera.type, meshes: frames.map((f) => f.children.length) };
};
// The chip's pixels (any that is not near white) of a 480 x 480 canvas.
function chipPixels(canvas) {
  const flat = document.createElement('canvas');
  flat.width = flat.height = 480;
  const c = flat.getContext('2d');
  c.fillStyle = '#fff';
  c.fillRect(0, 0, 480, 480);
  c.drawImage(canvas, 0, 0, 480, 480);
  const rgba = c.getImageData(0, 0, 480, 480).data;
  const on = new Uint8Array(480 * 480);
  for (let i = 0; i < on.length; ++i) on[i] = Math.min(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]) < 128;
  return on;
}
// How much of the union of two sets of pixels both cover, b taken as it is and mirrored left
// to right.
function overlaps(a, b) {
  let both = 0, either = 0, bothMirrored = 0, eitherMirrored = 0;
  for (let y = 0; y < 480; ++y) {
    for (let x = 0; x < 480; ++x) {
      const p = a[480 * y + x], q = b[480 * y + x], m = b[480 * y + 479 - x];
      both += p && q; either += p || q; bothMirrored += p && m; eitherMirrored += p || m;
    }
  }
  return { same: both / either, mirrored: bothMirrored / eitherMirrored };
}
// The file's frame 1 through its camera against the program's picture of it.
window.silhouette = async (file, picture) => {
  const gltf = await new GLTFLoader().loadAsync('/files/' + file);
  const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
  renderer.setSize(480, 480);
  renderer.setPixelRatio(1);
  renderer.setClearColor(0xffffff);
  gltf.scene.add(new THREE.AmbientLight(0xffffff, 1));
  gltf.scene.updateMatrixWorld(true);
  renderer.render(gltf.scene, gltf.cameras[0]);
  const image = new Image();
  image.src = '/files/' + picture;
  await image.decode();
  const result = overlaps(chipPixels(renderer.domElement), chipPixels(image));
  renderer.dispose();
  return result;
};
window.ready = true;
</script></body></html>`;

const types = { '.js': 'text/javascript', '.html': 'text/html', '.glb': 'model/gltf-binary' };
const server = http.createServer((request, response) => {
  const url = new URL(request.url, 'http://x');
  let file;
  if (url.pathname === '/favicon.ico') {
    response.writeHead(204);
    response.end();
    return;
  }
  if (url.pathname === '/') {
    response.writeHead(200, { 'content-type': 'text/html' });
    response.end(page);
    return;
  }
  if (url.pathname.startsWith('/three/')) file = path.join(threeDir, url.pathname.slice(7));
  if (url.pathname.startsWith('/files/')) file = path.join(work, path.basename(url.pathname));
  if (!file || !fs.existsSync(file)) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const chromiumArgs = ['--headless', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-proxy-server',
  '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--user-data-dir=' + fs.mkdtempSync(path.join(work, 'profile-'))];
if (process.getuid && process.getuid() === 0) chromiumArgs.push('--no-sandbox');
let browser;
try {
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: chromiumArgs,
                                     defaultViewport: { width: 480, height: 480 }, timeout: 60000 });
} catch (error) {
  server.close();
  skip('Chromium cannot be started here: ' + error.message);
}

const failures = [];
const consoleErrors = [];
try {
  const tab = await browser.newPage();
  tab.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warn') consoleErrors.push(m.text());
  });
  tab.on('pageerror', (e) => consoleErrors.push('page error: ' + e.message));
  await tab.goto(origin + '/');
  await tab.waitForFunction('window.ready === true');
  for (const look of [...looks].reverse()) {  // walk.glb last: the screenshot's look
    const got = await tab.evaluate((f, d) => window.check(f, d), look.file, DELAY);
    const where = look.file + ': ';
    if (got.frames !== FRAMES) failures.push(where + `${got.frames} frame nodes, not ${FRAMES}`);
    if (Math.abs(got.duration - FRAMES * DELAY / 100) > 1e-6) {
      failures.push(where + `the round lasts ${got.duration} s, not ${FRAMES * DELAY / 100}`);
    }
    if (got.camera !== 'OrthographicCamera') failures.push(where + 'camera ' + got.camera);
    got.shown.forEach((names, i) => {
      if (names.length !== 1 || names[0] !== `frame-${i + 1}`) {
        failures.push(where + `at frame ${i + 1}'s time the page shows [${names}]`);
      }
    });
    const turns = new Set(got.cameraAt.map((d) => d.map((v) => v.toFixed(4)).join(','))).size;
    const expectTurns = look.file === 'turn.glb' ? FRAMES : 1;
    if (turns !== expectTurns) {
      failures.push(where + `the camera looks ${turns} ways over the run, not ${expectTurns}`);
    }
  }
  // The file's camera stands where the program's viewer does, looking the same way, its up
  // the picture's up; a right-handed camera there sees the picture's x axis (which runs
  // right in a right-handed frame only with y away from the viewer) from behind: the
  // program's picture left to right.
  const shape = await tab.evaluate(() => window.silhouette('shape.glb', 'shape-1.png'));
  console.log(`silhouette against the picture: ${shape.same.toFixed(3)} as it is, ` +
              `${shape.mirrored.toFixed(3)} mirrored`);
  if (!(shape.mirrored > 0.9 && shape.same < shape.mirrored - 0.2)) {
    failures.push(`the camera's view is not the picture mirrored: overlap ${shape.same} as it ` +
                  `is, ${shape.mirrored} mirrored`);
  }
  if (screenshotFile) await tab.screenshot({ path: screenshotFile });
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
for (const e of consoleErrors) failures.push('console: ' + e);
for (const f of failures) console.error('FAIL ' + f);
if (failures.length === 0) console.log('three.js loads and plays every file');
process.exit(failures.length === 0 ? 0 : 1);
