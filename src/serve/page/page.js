// The preview page: builds a control for every setting the server describes
// (/api/parameters) that a preview can use, and whenever one changes asks the server to
// check the settings (/api/check: the command line, the config file, or the refusal and the
// setting it names) and to draw them (/api/render, in the format the description marks as
// the preview's: an animation the page holds as a document of its own), the newest request
// winning. What the page knows of the formats (their names, labels, extensions, kinds) comes
// from the description too. The settings are the page's address (/?preset=walking&yaw=45), so that a look
// can be kept and shared; the animation is played by the page through the SVG's own
// timeline, with a frame slider and a speed. A setting that animates has a toggle beside its
// slider; every animation set so is one value of the animate option, in the order they were
// set, which the animate field shows as the command line writes it.
'use strict';

const DEBOUNCE_MS = 150;
// A busy server (503) is asked again after its Retry-After, at most this many times.
const MAX_BUSY_RETRIES = 10;
const DEFAULT_RETRY_SECONDS = 1;
const MAX_RETRY_SECONDS = 30;
// The look the page opens with when its address names none: the walking preset, as the
// README shows it.
const FIRST_LOOK = [['preset', 'walking'], ['pictures', '24']];
// The option whose value holds every animation of the run ("yaw=0:360:loop,pitch=10:40"),
// and the shapes it names after an animation's keys, with what each does over the frames.
// Which settings animate the description says ("animates").
const ANIMATE = 'animate';
const SHAPES = [
  ['ramp', 'from the first value in the first frame to the last in the last frame'],
  ['ease', 'as ramp, starting and ending slowly'],
  ['loop', 'from the first value towards the last, the frame after the last being the first again'],
  ['pingpong', 'there and back: the last value halfway, the first again at the end'],
];
const SHAPE_NAMES = SHAPES.map(([name]) => name);

const state = {
  description: null,
  given: new Map(),       // name -> value text of every setting the user (or the address) set
  opened: [],             // the settings the page opened with, for "Reset all"
  controls: new Map(),    // name -> {root, number, slider, select, flag, problem, reset}
  pending: null,          // the AbortController of the requests under way
  timer: 0,
  sequence: 0,
  pictures: 0,            // how many pictures have been shown, each one's number on #picture
  picture: null,          // the Blob shown, for a look from outside (tests, the console)
  values: {},             // what every number stands at, as the server settled the settings
  checked: null,          // {frames, settings} of the last settings the check passed
  animationTouched: '',   // the setting whose animation was changed last, for its refusal
};

// The player: the SVG is paused and set to the middle of the frame to show, on every frame
// while it plays, so that a frame can be chosen and the speed changed.
const player = {
  svg: null,
  frames: 1,
  frameSeconds: 0.1,
  frame: 1,               // the frame shown, 1 to frames
  playing: !matchMedia('(prefers-reduced-motion: reduce)').matches,
  speed: 1,
  position: 0,            // seconds into the animation at origin
  origin: 0,              // performance.now() when playing last started or changed speed
  request: 0,             // the requestAnimationFrame of the next step
};

window.tarvolkPreview = {
  debounceMs: DEBOUNCE_MS,
  get picture() { return state.picture; },
  get frame() { return player.frame; },
  get playing() { return player.playing; },
};

function element(tag, attributes = {}, text = '') {
  const e = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) e.setAttribute(key, value);
  if (text) e.textContent = text;
  return e;
}

function parameters() {
  return state.description.groups.flatMap((g) => g.parameters);
}

function parameterNamed(name) {
  return parameters().find((p) => p.name === name);
}

// Whether the page offers a control for the setting: not for the options that shape only
// the command line and its console (where it writes, how it speaks, its threads), which
// mean nothing in a browser.
function offered(p) {
  return p.drawn && p.name !== 'preset';
}

function presetValues() {
  const name = state.given.get('preset');
  const preset = state.description.presets.find((p) => p.name === name);
  return preset ? preset.values : {};
}

// The format the preview is drawn in (the description marks it); it is also the format the
// page starts with, so that the command line shown writes what is shown.
function previewFormat() {
  return state.description.formats.find((f) => f.preview);
}

// The format the settings write: the chosen one, else the preview's.
function currentFormat() {
  return state.given.get('format') ?? previewFormat().name;
}

// A settled number as the page shows it: twelve significant digits at most, so that a
// derived 1.2 x 12 reads 14.4 (the server sends the exact value, 14.399999999999999).
function shortNumber(text) {
  const value = Number(text);
  return Number.isFinite(value) ? String(Number(value.toPrecision(12))) : text;
}

// What a control shows when the user has not set it: the number as the server settled it,
// else the preset's value, the format's default, the default, or what it follows; and a
// note that says which.
function shownDefault(p) {
  const settled = state.values[p.name] === undefined ? undefined : shortNumber(state.values[p.name]);
  const fromPreset = presetValues()[p.name];
  if (fromPreset !== undefined) return { text: settled ?? fromPreset, note: 'from the preset' };
  if (p.name === 'format') return { text: previewFormat().name, note: 'the preview\'s format' };
  if (p.source) return { text: settled ?? p.default, note: 'follows ' + p.source + ': ' + p.derivation };
  if (p.formatDefaults) {
    const format = currentFormat();
    const text = p.formatDefaults[format];
    if (text !== undefined) return { text, note: 'the default for ' + formatLabel(format) };
    return { text: '', note: '' };
  }
  const text = settled ?? p.default;
  // The default itself needs no note beside the help's own "Default ...".
  return { text, note: p.default === '' || text === p.default ? '' : 'default' };
}

function makeControl(p) {
  const root = element('div', { class: 'control', id: 'control-' + p.name });
  const labelCell = element('div', { class: 'c-label' });
  labelCell.append(element('label', { for: 'value-' + p.name }, p.name));
  if (p.unit && p.kind !== 'flag') labelCell.append(element('span', { class: 'unit' }, p.unit));
  root.append(labelCell);
  const describedBy = 'help-' + p.name + ' problem-' + p.name;
  const control = { root, number: null, slider: null, select: null, flag: null, problem: null, reset: null };
  if (p.kind === 'choice') {
    const select = element('select', { id: 'value-' + p.name, class: 'c-field wide', 'aria-describedby': describedBy });
    if (p.name !== 'format') {
      select.append(element('option', { value: '' }, p.default ? '(default: ' + p.default + ')' : '(none)'));
    }
    for (const choice of p.choices) select.append(element('option', { value: choice }, choice));
    select.addEventListener('change', () => setValue(p.name, select.value));
    root.append(select);
    control.select = select;
  } else if (p.kind === 'flag') {
    const box = element('input', { type: 'checkbox', id: 'value-' + p.name, class: 'c-field wide', 'aria-describedby': describedBy });
    box.addEventListener('change', () => setValue(p.name, box.checked ? 'yes' : ''));
    root.append(box);
    control.flag = box;
  } else if (p.kind === 'text') {
    const text = element('input', {
      type: 'text', id: 'value-' + p.name, class: 'c-field wide', spellcheck: 'false', 'aria-describedby': describedBy,
    });
    text.addEventListener('input', () => setValue(p.name, text.value.trim()));
    root.append(text);
    control.number = text;
  } else {
    const slider = element('input', {
      type: 'range', id: 'slider-' + p.name, class: 'c-field', min: String(p.slider.min),
      max: String(p.slider.max), step: String(p.slider.step), 'aria-label': p.name + ' slider',
      'aria-describedby': describedBy,
    });
    const number = element('input', {
      type: 'text', id: 'value-' + p.name, class: 'c-value', inputmode: 'decimal', spellcheck: 'false',
      'aria-describedby': describedBy,
    });
    slider.addEventListener('input', () => {
      number.value = slider.value;
      setValue(p.name, slider.value);
    });
    number.addEventListener('input', () => setValue(p.name, number.value.trim()));
    root.append(slider, number);
    control.number = number;
    control.slider = slider;
    if (p.animates) control.animation = makeAnimationControls(p, labelCell);
  }
  const reset = element('button', {
    type: 'button', class: 'c-reset unset', title: 'back to the default', 'aria-label': 'reset ' + p.name,
  }, '\u00d7');
  reset.addEventListener('click', () => {
    setValue(p.name, '');
    refreshControls();
  });
  root.append(reset);
  control.reset = reset;
  root.append(element('div', { class: 'help', id: 'help-' + p.name }, p.help));
  if (control.animation) root.append(control.animation.panel);
  const problem = element('p', { class: 'problem', id: 'problem-' + p.name, role: 'alert' });
  problem.hidden = true;
  root.append(problem);
  control.problem = problem;
  return control;
}

// The animations of an animate value, in its order: each with the setting it names, its
// keys and its shape as written, and whether a control here shows it: a setting that
// animates, named once, with two keys or more. Any other stays as it was written, in the
// animate field, for the check to take or refuse.
function readAnimations(text) {
  const items = [];
  if (!text) return items;
  const seen = new Set();
  for (const written of text.split(',')) {
    const equals = written.indexOf('=');
    const name = equals < 0 ? '' : written.slice(0, equals);
    const keys = equals < 0 ? [] : written.slice(equals + 1).split(':');
    let shape = '';
    if (SHAPE_NAMES.includes(keys[keys.length - 1])) shape = keys.pop();
    const shown = keys.length >= 2 && parameterNamed(name)?.animates === true &&
      state.controls.has(name) && !seen.has(name);
    if (shown) seen.add(name);
    items.push({ written, name, keys, shape, shown });
  }
  return items;
}

// One animation as the command line writes it: NAME=FROM:TO[:SHAPE], or more keys.
function animationText(item) {
  return item.shown ? item.name + '=' + item.keys.join(':') + (item.shape ? ':' + item.shape : '') : item.written;
}

function animations() {
  return readAnimations(state.given.get(ANIMATE) ?? '');
}

// The animation of the setting that its control shows, or undefined.
function shownAnimation(items, name) {
  return items.find((item) => item.shown && item.name === name);
}

// The one animate value of every animation, in the order they were set.
function writeAnimations(items, name) {
  state.animationTouched = name;
  setValue(ANIMATE, items.map(animationText).join(','));
}

// Where a new animation starts and ends: at the setting's value now, and at the far end of
// its slider (its low end when the value is at the top already).
function animationEnds(p) {
  const given = state.given.get(p.name);
  const now = given ?? shownDefault(p).text;
  const from = Number.isFinite(Number(now)) && now !== '' ? now : String(p.slider.min);
  const to = Number(from) < p.slider.max ? p.slider.max : p.slider.min;
  return [from, String(to)];
}

// The animate toggle in the label's cell, and the animation's own fields below the help,
// shown while the toggle is on: from, to and the shape, each described by the animation's
// help and the setting's problem.
function makeAnimationControls(p, labelCell) {
  const id = (what) => 'animate-' + what + '-' + p.name;
  const toggle = element('button', {
    type: 'button', class: 'c-animate', id: 'animate-' + p.name, 'aria-label': 'animate ' + p.name,
    'aria-pressed': 'false', 'aria-controls': 'animation-' + p.name,
    'aria-describedby': 'help-' + p.name, title: 'animate ' + p.name + ' over the run',
  }, 'animate');
  labelCell.append(toggle);
  const panel = element('div', { class: 'c-animation', id: 'animation-' + p.name, role: 'group', 'aria-label': p.name + ' animation' });
  panel.hidden = true;
  const describedBy = id('help') + ' problem-' + p.name;
  const field = (what) => element('input', {
    type: 'text', id: id(what), inputmode: 'decimal', spellcheck: 'false',
    'aria-label': p.name + ' animated ' + what, 'aria-describedby': describedBy,
  });
  const from = field('from');
  const to = field('to');
  const shape = element('select', { id: id('shape'), 'aria-label': p.name + ' animation shape', 'aria-describedby': describedBy });
  for (const name of SHAPE_NAMES) shape.append(element('option', { value: name }, name));
  const help = element('p', { class: 'animation-help', id: id('help') });
  const labelled = (input, text) => {
    const span = element('span', { class: 'animation-field' });
    span.append(element('label', { for: input.id }, text), input);
    return span;
  };
  panel.append(labelled(from, 'from'), labelled(to, 'to'), labelled(shape, 'shape'), help);

  // Changes the setting's animation, shown by this control, and writes every animation.
  const change = (edit) => {
    const items = animations();
    const item = shownAnimation(items, p.name);
    if (!item) return;
    edit(item);
    writeAnimations(items, p.name);
  };
  toggle.addEventListener('click', () => {
    const items = animations();
    const item = shownAnimation(items, p.name);
    if (item) items.splice(items.indexOf(item), 1);
    else items.push({ name: p.name, keys: animationEnds(p), shape: '', shown: true });
    writeAnimations(items, p.name);
  });
  from.addEventListener('input', () => change((item) => { item.keys[0] = from.value.trim(); }));
  to.addEventListener('input', () => change((item) => { item.keys[item.keys.length - 1] = to.value.trim(); }));
  // The ramp is the default shape, written only when the address wrote it.
  shape.addEventListener('change', () => change((item) => {
    item.shape = shape.value === 'ramp' && item.shape === '' ? '' : shape.value;
  }));
  return { toggle, panel, from, to, shape, help };
}

// The control's animation as the animate value has it: the toggle, the fields, and the
// slider and value field off while it animates, since the animation wins over them.
function refreshAnimation(c, item) {
  const a = c.animation;
  a.toggle.setAttribute('aria-pressed', String(Boolean(item)));
  a.panel.hidden = !item;
  c.root.classList.toggle('animated', Boolean(item));
  c.slider.disabled = Boolean(item);
  c.number.disabled = Boolean(item);
  if (!item) return;
  if (document.activeElement !== a.from) a.from.value = item.keys[0];
  if (document.activeElement !== a.to) a.to.value = item.keys[item.keys.length - 1];
  const shape = item.shape || 'ramp';
  a.shape.value = shape;
  const between = item.keys.slice(1, -1);
  a.help.textContent = shape + ': ' + SHAPES.find(([name]) => name === shape)[1] +
    (between.length ? '; through ' + between.join(', ') + ' between (the keys of the animate field)' : '');
}

// Shows in every control either the value the user set or what it stands at otherwise.
function refreshControls() {
  const format = currentFormat();
  const items = animations();
  for (const p of parameters()) {
    const c = state.controls.get(p.name);
    if (!c || p.name === 'preset') continue;
    const given = state.given.get(p.name);
    const shown = shownDefault(p);
    c.root.classList.toggle('given', given !== undefined);
    const taken = p.formats.includes(format);
    c.root.classList.toggle('not-taken', !taken);
    const help = c.root.querySelector('.help');
    const notes = [];
    if (given === undefined && shown.note && shown.text !== '') notes.push('now ' + shown.text + ' (' + shown.note + ')');
    if (!taken) notes.push('not for ' + formatLabel(format));
    const animated = c.animation ? shownAnimation(items, p.name) : undefined;
    if (animated) notes.push('animated, so the slider is off: the animation wins over a fixed value');
    help.textContent = p.help + (notes.length ? ' \u2014 ' + notes.join('; ') : '');
    if (c.select) {
      c.select.value = given ?? (p.name === 'format' ? previewFormat().name : '');
      continue;
    }
    if (c.flag) {
      c.flag.checked = given !== undefined;
      continue;
    }
    if (document.activeElement !== c.number) c.number.value = given ?? '';
    c.number.placeholder = shown.text;
    if (c.slider && document.activeElement !== c.slider) {
      const value = Number(given ?? shown.text);
      if (shown.text !== '' && Number.isFinite(value)) c.slider.value = String(value);
    }
    if (c.animation) refreshAnimation(c, animated);
  }
  const preset = document.getElementById('preset-choice');
  preset.value = state.given.get('preset') ?? '';
  showAddressOnly();
}

// The settings the address gave that have no control here (a name the server does not
// know, or an option of the command line only): listed, each with a button that takes it
// away; the check refuses the unknown ones.
function showAddressOnly() {
  const box = document.getElementById('address-only');
  const list = document.getElementById('address-only-list');
  list.replaceChildren();
  for (const [name, value] of state.given) {
    if (name === 'preset' || state.controls.has(name)) continue;
    const item = element('li');
    item.append(element('code', {}, '--' + name + (value === 'yes' && parameterNamed(name)?.kind === 'flag' ? '' : ' ' + value)), ' ');
    const remove = element('button', { type: 'button', 'aria-label': 'remove ' + name, title: 'take it away' }, '\u00d7');
    remove.addEventListener('click', () => {
      setValue(name, '');
      refreshControls();
    });
    item.append(remove);
    list.append(item);
  }
  box.hidden = list.childElementCount === 0;
}

function setValue(name, text) {
  // The preview's format is the page's default: choosing it again is not a setting.
  if (text === '' || (name === 'format' && text === previewFormat().name)) state.given.delete(name);
  else state.given.set(name, text);
  if (name === 'preset' || name === 'format' || name === ANIMATE) refreshControls();
  else state.controls.get(name)?.root.classList.toggle('given', text !== '');
  writeAddress();
  scheduleUpdate();
}

function scheduleUpdate() {
  clearTimeout(state.timer);
  state.timer = setTimeout(update, DEBOUNCE_MS);
}

function query(settings) {
  const q = new URLSearchParams();
  for (const [name, value] of settings) q.append(name, value);
  return q.toString();
}

// The settings as the address holds them: those set, in the order they were set. With none
// set it names the preview's format, so that a reload does not bring back the first look.
function writeAddress() {
  const settings = [...state.given.entries()];
  const search = '?' + query(settings.length ? settings : [['format', previewFormat().name]]);
  if (search !== location.search) history.replaceState(null, '', location.pathname + search);
}

// The settings of the address, or the first look when it names none.
function readAddress() {
  const settings = [...new URLSearchParams(location.search)];
  return settings.length ? settings : FIRST_LOOK;
}

function setGiven(settings) {
  state.given.clear();
  for (const [name, value] of settings) {
    if (!(name === 'format' && value === previewFormat().name)) state.given.set(name, value);
  }
}

// The settings as the command line has them: those set, and the format the page writes.
function commandSettings() {
  const settings = [...state.given.entries()];
  if (!state.given.has('format')) settings.push(['format', previewFormat().name]);
  return settings;
}

// True when the format takes the setting: the command line refuses the others' settings
// (--quality with a format that takes none), so a query for the format leaves them out.
function takes(format, name) {
  const p = parameterNamed(name);
  return !p || p.formats.includes(format);
}

// The settings the preview is drawn with: of the settings given (those the check passed),
// the ones that change the picture and that the preview's format takes (size and line width
// among them, as downloaded).
function previewSettings(settings) {
  const drawn = settings.filter(([name]) => {
    const p = parameterNamed(name);
    return p && p.drawn && name !== 'format' && takes(previewFormat().name, name);
  });
  return drawn.concat([['format', previewFormat().name]]);
}

function showProblem(parameter, message) {
  for (const c of state.controls.values()) {
    c.problem.hidden = true;
    c.problem.textContent = '';
    c.root.classList.remove('refused');
  }
  const general = document.getElementById('general-problem');
  general.hidden = true;
  general.textContent = '';
  if (!message) return;
  const c = state.controls.get(parameter === ANIMATE ? animationProblemName(message) : parameter);
  if (c) {
    c.problem.textContent = message;
    c.problem.hidden = false;
    c.root.classList.add('refused');
  } else {
    general.textContent = message;
    general.hidden = false;
  }
}

// The animated setting that is the parameter the reason names first in words ("changes the
// picture size") or a setting that parameter follows (body-length, which the picture size
// follows), or ''.
function animationInWords(reason, has) {
  let first = null;
  let at = Infinity;
  for (const p of parameters()) {
    const i = reason.indexOf(p.name.replaceAll('-', ' '));
    if (i >= 0 && i < at) [first, at] = [p, i];
  }
  for (let p = first, steps = 0; p && steps < parameters().length; p = parameterNamed(p.source), ++steps) {
    if (has(p.name)) return p.name;
  }
  return '';
}

// The setting beside whose control a refusal of the animations shows: the one the message
// names alone, its keys as the program writes numbers ("--animate body-length=10:-2: frame
// 9 has ..."); after the whole value, the one whose name starts the reason ("--animate
// yaw=0:3,pitch=x:2: pitch: 'x': not a number") or that the reason names in words; else the
// one changed last, else the first animated; the animate field itself when no control shows
// an animation.
function animationProblemName(message) {
  const items = animations().filter((item) => item.shown);
  const has = (name) => items.some((item) => item.name === name);
  const prefix = '--animate ';
  const end = message.indexOf(': ');
  if (message.startsWith(prefix) && end > 0) {
    const head = message.slice(prefix.length, end);
    const name = head.slice(0, head.indexOf('='));
    if (!head.includes(',') && has(name)) return name;
    const reason = message.slice(end + 2);
    const first = items.find((item) => reason.startsWith(item.name + ': ') || reason.startsWith(item.name + ' '));
    if (first) return first.name;
    const inWords = animationInWords(reason, has);
    if (inWords) return inWords;
  }
  if (has(state.animationTouched)) return state.animationTouched;
  return items.length ? items[0].name : ANIMATE;
}

function setStatus(text) {
  document.getElementById('status').textContent = text;
}

// The seconds a Retry-After asks for (a number of seconds or an HTTP date), within bounds.
function retrySeconds(header) {
  let seconds = DEFAULT_RETRY_SECONDS;
  if (header && /^\d+$/.test(header.trim())) seconds = Number(header);
  else if (header && Number.isFinite(Date.parse(header))) seconds = (Date.parse(header) - Date.now()) / 1000;
  return Math.min(Math.max(seconds, 0.1), MAX_RETRY_SECONDS);
}

function pause(ms, signal) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(resolve, ms);
    signal.addEventListener('abort', () => {
      clearTimeout(timer);
      reject(new DOMException('aborted', 'AbortError'));
    }, { once: true });
  });
}

// A fetch that asks again, after the answer's Retry-After, while the server is busy (503).
async function fetchWhileBusy(url, signal) {
  for (let attempt = 1; ; ++attempt) {
    const answer = await fetch(url, { signal });
    if (answer.status !== 503 || attempt > MAX_BUSY_RETRIES) return answer;
    const seconds = retrySeconds(answer.headers.get('Retry-After'));
    setStatus('the server is busy; asking again in ' + shortNumber(seconds.toFixed(1)) + ' s');
    document.body.dataset.busyRetries = String(Number(document.body.dataset.busyRetries || 0) + 1);
    await pause(seconds * 1000, signal);
  }
}

async function update() {
  if (state.pending) state.pending.abort();
  const controller = new AbortController();
  state.pending = controller;
  const sequence = ++state.sequence;
  const current = () => sequence === state.sequence;
  setStatus('drawing\u2026');
  const settings = commandSettings();
  try {
    const checkAnswer = await fetchWhileBusy('/api/check?' + query(settings), controller.signal);
    const check = await checkAnswer.json();
    if (!current()) return;
    if (!check.ok) {
      showProblem(check.parameter, check.message);
      setStatus('not drawn: ' + check.message + (state.pictures ? ' (the picture shows the last settings that could be drawn)' : ''));
      return;
    }
    showProblem('', '');
    state.values = check.values;
    refreshControls();
    document.getElementById('command-line').textContent = check.commandLine;
    document.getElementById('config-file').textContent = check.config;
    state.checked = { frames: check.frames, settings };
    updateDownloads();
    // Drawn with the settings checked, not with those of a change made while the check was
    // under way: the check has not seen them, and the server may refuse them (400); their
    // own update, on its way, checks them.
    const answer = await fetchWhileBusy('/api/render?' + query(previewSettings(settings)), controller.signal);
    if (!answer.ok) {
      const message = (await answer.text()).trim();
      if (!current()) return;
      showProblem(answer.headers.get('X-Tarvolk-Parameter') || '', message);
      setStatus('not drawn: ' + message);
      return;
    }
    const picture = await answer.blob();
    const text = await picture.text();
    if (!current()) return;
    if (!showPicture(text)) {
      setStatus('not drawn: the server\'s SVG cannot be read');
      return;
    }
    state.picture = picture;
    document.body.dataset.renders = String(Number(document.body.dataset.renders || 0) + 1);
    setStatus(check.frames + ' frames, ' + picture.size + ' bytes of ' + previewFormat().label);
  } catch (error) {
    if (error.name === 'AbortError') return;
    if (current()) setStatus('the server cannot be reached: ' + error.message);
  } finally {
    if (state.pending === controller) state.pending = null;
  }
}

// Puts the SVG into the page, where its timeline can be driven; false when it does not read.
function showPicture(text) {
  // Read by the page's own parser into a box apart from the page (about twice as fast as
  // an XML parse and a copy into the page), the old picture staying until the new one reads.
  const box = document.createElement('div');
  box.innerHTML = text;
  const shown = box.querySelector('svg');
  if (!shown || !shown.querySelector('g')) return false;
  shown.setAttribute('aria-hidden', 'true');
  shown.setAttribute('focusable', 'false');
  const holder = document.getElementById('picture');
  holder.replaceChildren(shown);
  holder.dataset.picture = String(++state.pictures);
  takePicture(shown);
  return true;
}

// The player takes a new picture: its frames and their time from its clock, the frame
// shown kept where it was.
function takePicture(svg) {
  player.svg = svg;
  svg.pauseAnimations();
  player.frames = Math.max(1, svg.querySelectorAll('g.frame').length);
  const clock = svg.querySelector('#clock');
  const period = clock ? parseFloat(clock.getAttribute('dur')) : NaN;
  player.frameSeconds = Number.isFinite(period) && period > 0 ? period / player.frames : 0.1;
  const slider = document.getElementById('frame-slider');
  slider.max = String(player.frames);
  showFrame(Math.min(player.frame, player.frames));
  if (player.playing) startPlaying();
}

// Shows frame k: the SVG's time set to the middle of the frame's interval.
function showFrame(k) {
  player.frame = k;
  if (player.svg) player.svg.setCurrentTime((k - 0.5) * player.frameSeconds);
  const slider = document.getElementById('frame-slider');
  slider.value = String(k);
  const text = k + ' / ' + player.frames;
  document.getElementById('frame-shown').textContent = text;
  slider.setAttribute('aria-valuetext', 'frame ' + text);
  document.body.dataset.frame = String(k);
}

function step(now) {
  player.request = 0;
  if (!player.playing || !player.svg) return;
  const period = player.frames * player.frameSeconds;
  // A frame's time can be from before the click that started the play: no time has passed.
  const elapsed = Math.max(0, now - player.origin);
  const t = (player.position + elapsed / 1000 * player.speed) % period;
  const k = Math.min(player.frames, Math.floor(t / player.frameSeconds) + 1);
  if (k !== player.frame) showFrame(k);
  player.request = requestAnimationFrame(step);
}

// Plays on from the frame shown.
function startPlaying() {
  player.playing = true;
  player.position = (player.frame - 1) * player.frameSeconds;
  player.origin = performance.now();
  document.getElementById('play').textContent = 'Pause';
  if (!player.request) player.request = requestAnimationFrame(step);
}

function stopPlaying() {
  player.playing = false;
  if (player.request) cancelAnimationFrame(player.request);
  player.request = 0;
  document.getElementById('play').textContent = 'Play';
}

function buildPlayer() {
  const play = document.getElementById('play');
  play.textContent = player.playing ? 'Pause' : 'Play';
  play.addEventListener('click', () => (player.playing ? stopPlaying() : startPlaying()));
  const slider = document.getElementById('frame-slider');
  // Choosing a frame stops the animation there.
  slider.addEventListener('input', () => {
    if (player.playing) stopPlaying();
    showFrame(Number(slider.value));
  });
  const speed = document.getElementById('speed');
  speed.addEventListener('change', () => {
    player.speed = Number(speed.value);
    if (player.playing) startPlaying();
  });
}

// The format a file name's extension names, in any case, or '' for none.
function formatOfName(name) {
  const lower = name.toLowerCase();
  const format = state.description.formats.find((f) => lower.endsWith(f.extension));
  return format ? format.name : '';
}

// The settings a format takes, for its download's query (the command line would refuse
// the others): -o names an animation, unless its extension names another format, or the
// pictures when it is a pattern with a frame number's %.
function settingsFor(format, settings) {
  const description = state.description.formats.find((f) => f.name === format);
  return settings.filter(([name, value]) => {
    if (name === 'format' || !takes(format, name)) return false;
    if (name === 'output') {
      if (description.kind === 'per frame') return value.includes('%');
      return description.kind === 'animation' && [format, ''].includes(formatOfName(value));
    }
    return true;
  });
}

// A format's name as people write it, from its row.
function formatLabel(name) {
  const format = state.description.formats.find((f) => f.name === name);
  return format ? format.label : name;
}

// A link for every format the program writes, with the settings the check last passed:
// the animations whole, the formats of a file per frame as the chosen frame's file and as
// every frame's files in one tar archive. Nothing before a check has passed.
function updateDownloads() {
  if (!state.checked) return;
  const { frames, settings: checked } = state.checked;
  const frameInput = document.getElementById('download-frame');
  frameInput.max = String(frames);
  if (Number(frameInput.value) > frames) frameInput.value = String(frames);
  const frame = frameInput.value || '1';
  const list = document.getElementById('downloads');
  list.replaceChildren();
  const link = (id, text, settings) => {
    const a = element('a', { id, download: '' }, text);
    a.href = '/api/render?' + query(settings.concat([['download', '1']]));
    return a;
  };
  for (const format of state.description.formats) {
    const settings = settingsFor(format.name, checked).concat([['format', format.name]]);
    const item = element('li');
    if (format.kind === 'animation') {
      item.append(link('download-' + format.name, format.label + ' animation', settings));
    } else {
      item.append(link('download-' + format.name, format.label + ' of frame ' + frame,
        settings.concat([['frame', frame]])));
      item.append(' \u00b7 ');
      item.append(link('download-' + format.name + '-all', 'every frame\'s ' + format.label + ' (tar)', settings));
    }
    list.append(item);
  }
}

function buildPage() {
  const groups = document.getElementById('groups');
  for (const group of state.description.groups) {
    const shown = group.parameters.filter(offered);
    if (!shown.length) continue;
    const fieldset = element('fieldset', { id: 'group-' + group.name });
    fieldset.append(element('legend', {}, group.name));
    for (const p of shown) {
      const control = makeControl(p);
      state.controls.set(p.name, control);
      fieldset.append(control.root);
    }
    groups.append(fieldset);
  }
  const preset = document.getElementById('preset-choice');
  preset.append(element('option', { value: '' }, '(none)'));
  for (const p of state.description.presets) {
    preset.append(element('option', { value: p.name, title: p.help }, p.name + ' \u2014 ' + p.help));
  }
  preset.addEventListener('change', () => setValue('preset', preset.value));
  // The preset has its own row, but its problems show there too.
  state.controls.set('preset', {
    root: preset.parentElement, problem: document.getElementById('general-problem'),
    number: null, slider: null, select: preset,
  });
  // Back to what the page opened with: the address's settings when it was loaded.
  document.getElementById('reset-all').addEventListener('click', () => {
    setGiven(state.opened);
    refreshControls();
    writeAddress();
    scheduleUpdate();
  });
  // Another frame changes only the links, not what is checked or drawn.
  document.getElementById('download-frame').addEventListener('input', updateDownloads);
  for (const button of document.querySelectorAll('[data-copy]')) {
    button.addEventListener('click', async () => {
      const text = document.getElementById(button.dataset.copy).textContent;
      try {
        await navigator.clipboard.writeText(text);
        button.textContent = 'Copied';
      } catch {
        const range = document.createRange();
        range.selectNodeContents(document.getElementById(button.dataset.copy));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        button.textContent = 'Selected';
      }
      setTimeout(() => { button.textContent = 'Copy'; }, 1500);
    });
  }
  buildPlayer();
}

// The page's icon: the chip's body seen from above with three legs a side, as a picture
// the page makes itself (the address bar shows it beside the title).
const ICON = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">' +
  '<rect x="3" y="4" width="10" height="8" fill="none" stroke="#222"/>' +
  '<path d="M5 12v3M8 12v3M11 12v3M5 4V1M8 4V1M11 4V1" stroke="#222"/></svg>';

function showIcon() {
  const link = document.createElement('link');
  link.rel = 'icon';
  link.href = URL.createObjectURL(new Blob([ICON], { type: 'image/svg+xml' }));
  document.head.append(link);
}

async function start() {
  showIcon();
  try {
    const answer = await fetch('/api/parameters');
    state.description = await answer.json();
  } catch (error) {
    setStatus('the settings cannot be loaded: ' + error.message);
    return;
  }
  state.opened = readAddress();
  setGiven(state.opened);
  buildPage();
  refreshControls();
  update();
}

start();
