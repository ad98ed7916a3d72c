// The page around the emulated PC: its screen, its sound, its keys and the modules it plays.
// Everything stays in the page: modules are read from the files given to it into the program's
// in-memory file system, and a render is downloaded from memory.
'use strict';

(() => {
  const BUILT_IN = ['DEMO.MOD', 'DEMO.S3M'];
  const MODULE_DIRECTORY = '/modules';
  const RENDER_PATH = '/render.wav';
  const WAV_HEADER_BYTES = 44;
  const LIST_NAME = 'PLAYLIST.LST';
  const COLUMNS = 80;
  const CELL_ATTRIBUTE_SHIFT = 21;
  const CELL_CODE_POINT_MASK = (1 << CELL_ATTRIBUTE_SHIFT) - 1;
  const CONSOLE_ROWS = 25;
  const ROW_EMS = 1.16;  // a row's height for each em of font size (the font's block elements)
  const CONSOLE_KEPT_LINES = 200;
  const NOTICE_MS = 6000;
  // Extended keys: DOS reads 0 and then the scan code.
  const SCAN_CODES = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, PageUp: 73, PageDown: 81,
    Home: 71, End: 79, Insert: 82, Delete: 83,
  };
  const PLAIN_KEYS = { Enter: 13, Backspace: 8, Tab: 9 };
  const ESC = 27;
  const FULL_BLOCK = 0x2588;

  const params = new URLSearchParams(location.search);
  const element = (id) => document.getElementById(id);
  const screenElement = element('screen');
  const statusElement = element('status');

  let zirk = null;  // the emulated PC of the latest run (each run has a fresh one)
  let running = null;  // the run in progress (a promise of its status)
  let selection = null;  // what plays: {argument, label}
  let firstFrameMs = null;

  // ---- the card's sound ----

  // Frames go to an AudioWorklet at the card's own rate (the browser converts it to the device's).
  // Until the sound is started, and while a context is being opened, the page's clock stands in
  // for the loudspeaker so that the music still runs at its pace.
  const audio = {
    context: null,
    node: null,
    opening: null,
    rate: 0,
    pushed: 0,       // frames sent to the worklet
    report: { played: 0, received: 0, nonSilentReceived: 0, dropped: 0, underruns: 0 },
    clockStart: null,  // performance.now() when the clock's music began
    clockMs: 0,        // music handed to the clock

    wanted: false,     // the user started the sound

    async open(rate) {
      if (this.context) this.context.close();
      this.context = this.node = null;
      const context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
      await context.audioWorklet.addModule('zirk_audio.js');
      const node = new AudioWorkletNode(context, 'zirk-card-output',
                                        { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.onmessage = (event) => { this.report = event.data; };
      node.connect(context.destination);
      await context.resume();
      this.context = context;
      this.node = node;
      this.rate = rate;
      this.pushed = 0;
      this.report = { played: 0, received: 0, nonSilentReceived: 0, dropped: 0, underruns: 0 };
      showStatus(`sound at ${rate} Hz`);
    },

    start() {
      this.wanted = true;
      element('start').hidden = true;
      this.reopen(this.rate || 44100);
    },

    reopen(rate) {
      if (this.opening) return;
      this.rate = rate;
      this.opening = this.open(rate)
        .catch((error) => showNotice(`No sound: ${error.message || error}`))
        .finally(() => { this.opening = null; });
    },

    write(samples, rate) {
      const frames = samples.length / 2;
      if (this.wanted && rate !== this.rate) this.reopen(rate);
      if (this.node && !this.opening && rate === this.rate) {
        const floats = new Float32Array(samples.length);
        for (let i = 0; i < samples.length; ++i) floats[i] = samples[i] / 32768;
        this.node.port.postMessage(floats, [floats.buffer]);
        this.pushed += frames;
        return;
      }
      if (this.clockStart === null) this.clockStart = performance.now();
      this.clockMs += (frames * 1000) / rate;
    },

    // Music sent but not yet played, in milliseconds.
    queuedMs() {
      if (this.node && !this.opening) return ((this.pushed - this.report.played) * 1000) / this.rate;
      if (this.clockStart === null) return 0;
      const queued = this.clockMs - (performance.now() - this.clockStart);
      // Behind (the page was busy or hidden): go on from now rather than race to catch up.
      if (queued < -200) this.clockStart = performance.now() - this.clockMs;
      return Math.max(queued, 0);
    },
  };

  // ---- the screen ----

  const consoleLines = [''];
  let drawnRows = [];
  let drawnRowCount = 0;

  function consoleWrite(text) {
    for (const ch of text) {
      let line = consoleLines[consoleLines.length - 1];
      if (ch === '\n') {
        consoleLines.push('');
        continue;
      }
      if (ch === '\r') line = '';
      else if (ch === '\b') line = line.slice(0, -1);
      else if (ch === '\t') line += ' '.repeat(8 - (line.length % 8));
      else if (ch >= ' ') line += ch;
      consoleLines[consoleLines.length - 1] = line;
    }
    consoleLines.splice(0, Math.max(0, consoleLines.length - CONSOLE_KEPT_LINES));
  }

  // Each row is a line of runs of one attribute: foreground in the low nibble, background in the
  // high one (the blink bit as a bright background, as on a VGA set for 16 backgrounds). A full
  // block also gets its colour as background, so that no seam shows between blocks.
  function rowRuns(cells, start) {
    const runs = [];
    let text = '';
    let attribute = -1;
    for (let column = 0; column < COLUMNS; ++column) {
      const cell = cells[start + column];
      let cellAttribute = cell >>> CELL_ATTRIBUTE_SHIFT;
      if ((cell & CELL_CODE_POINT_MASK) === FULL_BLOCK) cellAttribute = (cellAttribute & 15) * 17;
      if (cellAttribute !== attribute && text) {
        runs.push([attribute, text]);
        text = '';
      }
      attribute = cellAttribute;
      text += String.fromCodePoint(cell & CELL_CODE_POINT_MASK);
    }
    runs.push([attribute, text]);
    return runs;
  }

  function setRows(rows) {
    if (rows.length !== drawnRowCount) {
      screenElement.replaceChildren(...rows.map(() => {
        const row = document.createElement('div');
        row.className = 'row';
        return row;
      }));
      drawnRows = [];
      drawnRowCount = rows.length;
      fitScreen();
    }
    rows.forEach((runs, index) => {
      const key = JSON.stringify(runs);
      if (drawnRows[index] === key) return;
      drawnRows[index] = key;
      screenElement.children[index].replaceChildren(...runs.map(([attribute, text]) => {
        const span = document.createElement('span');
        span.className = `f${attribute & 15} b${attribute >> 4}`;
        span.textContent = text;
        return span;
      }));
    });
  }

  function drawConsole() {
    const lines = consoleLines.slice(-CONSOLE_ROWS);
    while (lines.length < CONSOLE_ROWS) lines.push('');
    setRows(lines.map((line) => [[7, line.padEnd(COLUMNS).slice(0, COLUMNS)]]));
  }

  function drawScreen() {
    requestAnimationFrame(drawScreen);
    if (!zirk) return;
    const rows = zirk._zirk_screen_rows();
    if (rows === 0) {
      if (!running) drawConsole();
      return;
    }
    if (!zirk._zirk_screen_text_mode()) {
      drawConsole();
      return;
    }
    const cells = zirk.HEAPU32.subarray(zirk._zirk_screen_cells() >> 2,
                                        (zirk._zirk_screen_cells() >> 2) + rows * COLUMNS);
    const rowList = [];
    for (let row = 0; row < rows; ++row) rowList.push(rowRuns(cells, row * COLUMNS));
    setRows(rowList);
    if (firstFrameMs === null) {
      firstFrameMs = performance.now();
      document.body.dataset.firstFrameMs = firstFrameMs.toFixed(0);
    }
  }

  // The screen as large as the window allows, 80 columns by 25 or 50 rows, at a size where a
  // cell is a whole number of pixels wide and tall (so that block elements meet without seams).
  let advancePerPixel = 0;  // a character's width for each pixel of font size
  function fitScreen() {
    const stage = element('stage');
    if (!advancePerPixel) {
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;visibility:hidden;font-size:100px;white-space:pre';
      probe.textContent = 'M'.repeat(COLUMNS);
      screenElement.append(probe);
      advancePerPixel = probe.getBoundingClientRect().width / COLUMNS / 100;
      probe.remove();
      if (!advancePerPixel) return;
    }
    const rows = Math.max(drawnRowCount, CONSOLE_ROWS);
    const cellWidth = Math.floor(stage.clientWidth / COLUMNS);
    const cellHeight = Math.floor(stage.clientHeight / rows);
    const fontSize = Math.max(4, Math.min(cellWidth / advancePerPixel, cellHeight / ROW_EMS));
    const width = Math.max(1, Math.floor(fontSize * advancePerPixel));
    const snapped = width / advancePerPixel;
    screenElement.style.fontSize = `${snapped}px`;
    screenElement.style.setProperty('--row-height', `${Math.ceil(snapped * ROW_EMS)}px`);
  }

  // ---- what the page says ----

  let noticeTimer = null;
  function showStatus(text) {
    statusElement.textContent = text;
  }
  function showNotice(text) {
    showStatus(text);
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => showStatus(''), NOTICE_MS);
  }

  // ---- modules ----

  // A DOS name for a file the page was given: eight characters and a three-character extension
  // the program can hold, unique among the files.
  function dosName(name, taken) {
    const dot = name.lastIndexOf('.');
    const clean = (text) => text.toUpperCase().replace(/[^A-Z0-9_-]/g, '');
    const base = (clean(dot > 0 ? name.slice(0, dot) : name) || 'MODULE').slice(0, 8);
    const extension = dot > 0 ? clean(name.slice(dot + 1)).slice(0, 3) : '';
    const withExtension = (b) => (extension ? `${b}.${extension}` : b);
    let candidate = withExtension(base);
    for (let n = 1; taken.has(candidate); ++n) {
      const suffix = `~${n}`;
      candidate = withExtension(base.slice(0, 8 - suffix.length) + suffix);
    }
    taken.add(candidate);
    return candidate;
  }

  // The files the page has been given, by DOS name: each run finds them all in its file system.
  const pageFiles = new Map();

  async function builtInModule(name) {
    if (!pageFiles.has(name)) {
      const response = await fetch(`demo/${name}`);
      if (!response.ok) throw new Error(`${name} is not built in`);
      pageFiles.set(name, new Uint8Array(await response.arrayBuffer()));
    }
    return { argument: name, label: name };
  }

  // One file plays by itself; several become a list the program plays in turn.
  async function givenModules(files) {
    const taken = new Set([...BUILT_IN, LIST_NAME]);
    const names = [];
    for (const file of files) {
      const name = dosName(file.name, taken);
      pageFiles.set(name, new Uint8Array(await file.arrayBuffer()));
      names.push(name);
    }
    if (names.length === 1) return { argument: names[0], label: files[0].name };
    pageFiles.set(LIST_NAME, new TextEncoder().encode(names.join('\r\n') + '\r\n'));
    return { argument: `@${LIST_NAME}`, label: `${names.length} modules` };
  }

  // ---- runs ----

  // Each run is one DOS program started afresh, as on a PC: a new instance of the compiled
  // program, with its own memory and globals, and the page's files in its file system.
  const pageServices = {
    consoleWrite,
    notice: showNotice,
    audioWrite: (samples, rate) => audio.write(samples, rate),
    audioQueuedMs: () => audio.queuedMs(),
    renderProgress: (seconds) => showStatus(`rendering: ${seconds.toFixed(1)} s of music`),
  };
  let compiled = null;
  async function freshMachine() {
    // Compiled while it downloads where the server says it is WebAssembly; read whole where not.
    compiled ||= WebAssembly.compileStreaming(fetch('zirk.wasm')).catch(
      () => fetch('zirk.wasm').then((response) => response.arrayBuffer()).then(WebAssembly.compile));
    const program = await compiled;
    const machine = await createZirk({
      zirkPage: pageServices,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(program, imports).then((instance) => receive(instance, program));
        return {};
      },
    });
    machine.FS.mkdir(MODULE_DIRECTORY);
    machine.FS.chdir(MODULE_DIRECTORY);
    for (const [name, bytes] of pageFiles) machine.FS.writeFile(`${MODULE_DIRECTORY}/${name}`, bytes);
    return machine;
  }

  // One run at a time. Each choice of what to play or render takes a number when it is made
  // (before its files are read); its run ends the run in progress (as Ctrl+Esc does) and starts
  // when that has ended, unless a later choice came meanwhile: that one starts instead. Resolves
  // to the run's status, or null for a choice that gave way.
  let latestChoice = 0;
  const newChoice = () => ++latestChoice;
  async function exclusiveRun(choice, name, argumentTypes, args) {
    while (running) {
      const current = running;
      zirk._zirk_stop();
      await current.catch(() => {});
      if (running === current) running = null;
    }
    if (choice !== latestChoice) return null;
    const machine = await freshMachine();
    if (choice !== latestChoice) return null;
    zirk = machine;
    const run = zirk.ccall(name, 'number', argumentTypes, args, { async: true });
    running = run;
    try {
      return await run;
    } finally {
      if (running === run) running = null;
    }
  }

  async function play(next, choice = newChoice()) {
    if (choice !== latestChoice) return;
    selection = next;
    showNotice(`playing ${next.label}`);
    const status = await exclusiveRun(choice, 'zirk_play', ['string'], [next.argument]);
    if (status !== null) document.body.dataset.lastStatus = String(status);
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  async function sha256Hex(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // Renders `name` offline at full speed, shows the WAV's SHA-256 and downloads it.
  async function renderWav(name, seconds, choice = newChoice()) {
    showStatus(`rendering ${name}`);
    element('render-result').hidden = true;
    element('save-wav').disabled = true;
    document.body.dataset.rendering = name;
    let status;
    const started = performance.now();
    try {
      status = await exclusiveRun(choice, 'zirk_render', ['string', 'number', 'string'],
                                  [name, seconds, RENDER_PATH]);
    } finally {
      delete document.body.dataset.rendering;
      element('save-wav').disabled = false;
    }
    if (status === null) return;
    document.body.dataset.renderStatus = String(status);
    if (!zirk.FS.analyzePath(RENDER_PATH).exists) {
      showNotice(`${name} could not be rendered`);
      return;
    }
    const took = (performance.now() - started) / 1000;
    const bytes = zirk.FS.readFile(RENDER_PATH);
    zirk.FS.unlink(RENDER_PATH);
    element('render-sha256').textContent = await sha256Hex(bytes);
    element('render-result').hidden = false;
    // The header's rate and the data's size: 16-bit stereo frames.
    const header = new DataView(bytes.buffer, bytes.byteOffset, WAV_HEADER_BYTES);
    const music = header.getUint32(40, true) / 4 / header.getUint32(24, true);
    document.body.dataset.renderMs = (took * 1000).toFixed(0);
    showNotice(`${name}: ${music.toFixed(1)} s of music rendered in ${took.toFixed(2)} s` +
               ` (${(music / took).toFixed(0)} times real time)`);
    download(bytes, `${name.replace(/\.[^.]*$/, '')}.WAV`);
  }

  // The module now playing (the program's own name for it), else the first one chosen.
  function currentModule() {
    const playing = running ? zirk.UTF8ToString(zirk._zirk_module_name()) : '';
    if (playing) return playing;
    return selection && !selection.argument.startsWith('@') ? selection.argument : BUILT_IN[0];
  }

  async function saveWav() {
    const name = currentModule();
    const resume = selection;
    await renderWav(name, Number(params.get('length')) || 0);
    if (resume) play(resume);
  }

  // ---- keys ----

  function keyCodes(event) {
    if (event.altKey || event.metaKey) return null;
    if (event.key in SCAN_CODES) return [[0, false], [SCAN_CODES[event.key], false]];
    if (event.key === 'Escape') return [[ESC, event.ctrlKey]];
    // Ctrl+\ stands in for Ctrl+Esc, which systems keep for themselves.
    if (event.ctrlKey && (event.key === '\\' || event.code === 'Backslash')) return [[ESC, true]];
    if (event.ctrlKey) return null;  // the browser's own shortcuts
    if (event.key in PLAIN_KEYS) return [[PLAIN_KEYS[event.key], false]];
    if (event.key.length === 1 && event.key.charCodeAt(0) < 128) {
      return [[event.key.charCodeAt(0), false]];
    }
    return null;
  }

  document.addEventListener('keydown', (event) => {
    if (!zirk || !running || event.target.matches('input, select')) return;
    const codes = keyCodes(event);
    if (!codes) return;
    event.preventDefault();
    for (const [code, ctrl] of codes) zirk._zirk_key(code, ctrl ? 1 : 0);
  });

  // ---- start ----

  function wireControls() {
    const builtIn = element('built-in');
    for (const name of BUILT_IN) builtIn.add(new Option(name, name));
    builtIn.addEventListener('change', async () => {
      builtIn.blur();
      const choice = newChoice();
      play(await builtInModule(builtIn.value), choice);
    });
    element('files').addEventListener('change', async (event) => {
      const choice = newChoice();
      if (event.target.files.length) play(await givenModules([...event.target.files]), choice);
      event.target.value = '';
    });
    element('start').addEventListener('click', (event) => {
      event.target.blur();
      audio.start();
    });
    // What was chosen last, from its start (after it ended, or to hear it again).
    element('play').addEventListener('click', (event) => {
      event.target.blur();
      if (selection) play(selection);
    });
    element('save-wav').addEventListener('click', (event) => {
      event.target.blur();
      saveWav();
    });
    const stage = element('stage');
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      stage.classList.add('dropping');
    });
    document.addEventListener('dragleave', () => stage.classList.remove('dropping'));
    document.addEventListener('drop', async (event) => {
      event.preventDefault();
      stage.classList.remove('dropping');
      const files = [...event.dataTransfer.files];
      const choice = newChoice();
      if (files.length) play(await givenModules(files), choice);
    });
    window.addEventListener('resize', fitScreen);
    document.fonts.ready.then(() => {
      advancePerPixel = 0;
      fitScreen();
    });
  }

  async function main() {
    wireControls();
    requestAnimationFrame(drawScreen);
    const name = (params.get('module') || BUILT_IN[0]).toUpperCase();
    element('built-in').value = name;
    let first;
    try {
      first = await builtInModule(name);
    } catch (error) {
      showNotice(error.message);
      return;
    }
    if (params.get('render') === 'wav') {
      selection = first;
      await renderWav(first.argument, Number(params.get('length')) || 0);
      return;
    }
    play(first);
  }

  // For tests and the curious: what the sound has done so far.
  window.zirkPage = {
    audioReport: () => ({ ...audio.report, rate: audio.rate, pushed: audio.pushed }),
    running: () => running !== null,
  };

  main();
})();
