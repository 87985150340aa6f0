// The preview page: builds a control for every setting the server describes
// (/api/parameters), and whenever one changes asks the server to check the settings
// (/api/check: the command line, the config file, or the refusal and the setting it names)
// and to draw them (/api/render, in the format the description marks as the preview's),
// the newest request winning. What the page knows of the formats (their names, labels,
// extensions, kinds) comes from the description too.
'use strict';

const DEBOUNCE_MS = 150;

const state = {
  description: null,
  given: new Map(),       // name -> value text of every setting the user set
  controls: new Map(),    // name -> {root, number, slider, select, flag, problem}
  pending: null,          // the AbortController of the requests under way
  timer: 0,
  sequence: 0,
  pictureUrl: '',
  picture: null,          // the Blob shown, for a look from outside (tests, the console)
  values: {},             // what every number stands at, as the server settled the settings
  checked: null,          // {frames, settings} of the last settings the check passed
};
window.tarvolkPreview = { get picture() { return state.picture; } };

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

function presetValues() {
  const name = state.given.get('preset');
  const preset = state.description.presets.find((p) => p.name === name);
  return preset ? preset.values : {};
}

// A settled number as the page shows it: twelve significant digits at most, so that a
// derived 1.2 x 12 reads 14.4 (the server sends the exact value, 14.399999999999999).
function shortNumber(text) {
  const value = Number(text);
  return Number.isFinite(value) ? String(Number(value.toPrecision(12))) : text;
}

// What a control shows when the user has not set it: the number as the server settled it,
// else the preset's value, the default, or what it follows; and a note that says which.
function shownDefault(p) {
  const settled = state.values[p.name] === undefined ? undefined : shortNumber(state.values[p.name]);
  const fromPreset = presetValues()[p.name];
  if (fromPreset !== undefined) return { text: settled ?? fromPreset, note: 'from the preset' };
  if (p.source) return { text: settled ?? p.default, note: 'follows ' + p.source + ': ' + p.derivation };
  return { text: settled ?? p.default, note: p.default === '' ? '' : 'default' };
}

function makeControl(p) {
  const root = element('div', { class: 'control', id: 'control-' + p.name });
  const label = element('label', { for: 'value-' + p.name }, p.name);
  root.append(label);
  const control = { root, number: null, slider: null, select: null, flag: null, problem: null };
  if (p.kind === 'choice') {
    const select = element('select', { id: 'value-' + p.name });
    select.append(element('option', { value: '' }, p.default ? '(default: ' + p.default + ')' : '(none)'));
    for (const choice of p.choices) select.append(element('option', { value: choice }, choice));
    select.addEventListener('change', () => setValue(p.name, select.value));
    root.append(select, element('span', { class: 'unit' }, p.unit));
    control.select = select;
  } else if (p.kind === 'flag') {
    const box = element('input', { type: 'checkbox', id: 'value-' + p.name });
    box.addEventListener('change', () => setValue(p.name, box.checked ? 'yes' : ''));
    root.append(box, element('span', { class: 'unit' }, 'flag'));
    control.flag = box;
  } else if (p.kind === 'text') {
    const text = element('input', { type: 'text', id: 'value-' + p.name, spellcheck: 'false' });
    text.addEventListener('input', () => setValue(p.name, text.value.trim()));
    root.append(text, element('span', { class: 'unit' }, p.unit));
    control.number = text;
  } else {
    const slider = element('input', {
      type: 'range', id: 'slider-' + p.name, min: String(p.slider.min),
      max: String(p.slider.max), step: String(p.slider.step), 'aria-label': p.name + ' slider',
    });
    const number = element('input', {
      type: 'text', id: 'value-' + p.name, inputmode: 'decimal', spellcheck: 'false',
    });
    slider.addEventListener('input', () => {
      number.value = slider.value;
      setValue(p.name, slider.value);
    });
    number.addEventListener('input', () => setValue(p.name, number.value.trim()));
    const unitAndNumber = element('span');
    unitAndNumber.append(number, element('span', { class: 'unit' }, p.unit));
    root.append(slider, unitAndNumber);
    control.number = number;
    control.slider = slider;
  }
  const unset = element('button', { type: 'button', class: 'unset', title: 'back to the default' }, '\u00d7');
  unset.addEventListener('click', () => {
    setValue(p.name, '');
    refreshControls();
  });
  root.append(unset);
  root.append(element('div', { class: 'help', id: 'help-' + p.name }, p.help));
  const problem = element('p', { class: 'problem', id: 'problem-' + p.name, role: 'alert' });
  problem.hidden = true;
  root.append(problem);
  control.problem = problem;
  return control;
}

// Shows in every control either the value the user set or what it stands at otherwise.
function refreshControls() {
  for (const p of parameters()) {
    if (p.name === 'preset') continue;
    const c = state.controls.get(p.name);
    const given = state.given.get(p.name);
    const shown = shownDefault(p);
    c.root.classList.toggle('given', given !== undefined);
    const help = c.root.querySelector('.help');
    help.textContent = p.help + (given === undefined && shown.note ? ' \u2014 now ' + shown.text + ' (' + shown.note + ')' : '');
    if (c.select) {
      c.select.value = given ?? '';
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
      if (Number.isFinite(value)) c.slider.value = String(value);
    }
  }
  const preset = document.getElementById('preset-choice');
  preset.value = state.given.get('preset') ?? '';
}

function setValue(name, text) {
  if (text === '') state.given.delete(name); else state.given.set(name, text);
  if (name === 'preset') refreshControls();
  else state.controls.get(name).root.classList.toggle('given', text !== '');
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

// The settings as the command line has them: those the user set.
function commandSettings() {
  return [...state.given.entries()];
}

// True when the format takes the setting: the command line refuses the others' settings
// (--quality with a format that takes none), so a query for the format leaves them out.
function takes(format, name) {
  const p = parameterNamed(name);
  return !p || p.formats.includes(format);
}

// The format the preview is drawn in, whatever format the command line writes.
function previewFormat() {
  return state.description.formats.find((f) => f.preview);
}

// The settings the preview is drawn with: of those settings that change the picture, the
// ones the preview's format takes (size and line width among them, as downloaded).
function previewSettings() {
  const preview = previewFormat().name;
  const drawn = commandSettings().filter(([name]) => {
    const p = parameterNamed(name);
    return p && p.drawn && name !== 'format' && takes(preview, name);
  });
  return drawn.concat([['format', preview]]);
}

function showProblem(parameter, message) {
  for (const c of state.controls.values()) {
    c.problem.hidden = true;
    c.problem.textContent = '';
    c.root.classList.remove('refused');
  }
  const general = document.getElementById('general-problem');
  general.hidden = true;
  if (!message) return;
  const c = state.controls.get(parameter);
  if (c) {
    c.problem.textContent = message;
    c.problem.hidden = false;
    c.root.classList.add('refused');
  } else {
    general.textContent = message;
    general.hidden = false;
  }
}

function setStatus(text) {
  document.getElementById('status').textContent = text;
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
    const checkAnswer = await fetch('/api/check?' + query(settings), { signal: controller.signal });
    const check = await checkAnswer.json();
    if (!current()) return;
    if (!check.ok) {
      showProblem(check.parameter, check.message);
      setStatus('not drawn: ' + check.message + ' (the picture shows the last settings that could be drawn)');
      return;
    }
    showProblem('', '');
    state.values = check.values;
    refreshControls();
    document.getElementById('command-line').textContent = check.commandLine;
    document.getElementById('config-file').textContent = check.config;
    state.checked = { frames: check.frames, settings };
    updateDownloads();
    const answer = await fetch('/api/render?' + query(previewSettings()), { signal: controller.signal });
    if (!answer.ok) {
      const message = (await answer.text()).trim();
      if (!current()) return;
      showProblem(answer.headers.get('X-Tarvolk-Parameter') || '', message);
      setStatus('not drawn: ' + message);
      return;
    }
    const picture = await answer.blob();
    if (!current()) return;
    const url = URL.createObjectURL(picture);
    const img = document.getElementById('picture');
    img.src = url;
    if (state.pictureUrl) URL.revokeObjectURL(state.pictureUrl);
    state.pictureUrl = url;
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
    const fieldset = element('fieldset', { id: 'group-' + group.name });
    fieldset.append(element('legend', {}, group.name));
    for (const p of group.parameters) {
      if (p.name === 'preset') continue;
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
  document.getElementById('reset-all').addEventListener('click', () => {
    state.given.clear();
    refreshControls();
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
}

async function start() {
  try {
    const answer = await fetch('/api/parameters');
    state.description = await answer.json();
  } catch (error) {
    setStatus('the settings cannot be loaded: ' + error.message);
    return;
  }
  // A first look that moves: the walking preset, as the README shows it.
  state.given.set('preset', 'walking');
  state.given.set('pictures', '24');
  buildPage();
  refreshControls();
  update();
}

start();
