// The web page in headless Chromium: the built site (ZIRK_WEB_SITE, default build/web) served on
// 127.0.0.1, compared with the native player (ZIRK_EXECUTABLE, default build/release/zirk).
//   node tests/web/page_test.mjs [--screenshot FILE]
// Chromium is the one on PATH, or CHROMIUM.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.resolve(process.env.ZIRK_WEB_SITE || path.join(root, 'build/web'));
const native = path.resolve(process.env.ZIRK_EXECUTABLE || path.join(root, 'build/release/zirk'));
const screenshotAt = process.argv.indexOf('--screenshot');
const screenshotPath = screenshotAt > 0 ? path.resolve(process.argv[screenshotAt + 1]) : null;
const WAIT_MS = 30000;

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.mod': 'application/octet-stream',
};

// The site as a static server would give it.
function serve() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const file = path.join(site, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const type = TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream';
    response.writeHead(200, { 'Content-Type': type });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const directory of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(directory, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The native player's WAV of `module` (with `--length SECONDS` when given).
function nativeRender(module, seconds) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zirk-native-')), 'x.wav');
  const lengthArguments = seconds ? ['--length', String(seconds)] : [];
  execFileSync(native, [...lengthArguments, '-o', out, module], { stdio: 'ignore' });
  return fs.readFileSync(out);
}

// The title a MOD file carries in its first 20 bytes.
function modTitle(file) {
  return fs.readFileSync(file).subarray(0, 20).toString('latin1').replace(/\0.*$/s, '').trimEnd();
}

let server, browser, base;

before(async () => {
  server = await serve();
  base = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium will not start as root without
  browser = await puppeteer.launch({
    executablePath: chromiumPath(), headless: true, args,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'zirk-chromium-')),
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(query, beforeScripts) {
  const page = await browser.newPage();
  if (beforeScripts) await page.evaluateOnNewDocument(beforeScripts);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.setViewport({ width: 1000, height: 680 });
  await page.goto(base + query, { waitUntil: 'load' });
  return page;
}

const screenText = (page) => page.$eval('#screen', (e) => e.innerText);
const screenRows = (page) => page.$eval('#screen', (e) => e.children.length);

async function waitForScreen(page, text) {
  await page.waitForFunction((t) => document.getElementById('screen').innerText.includes(t),
                             { timeout: WAIT_MS }, text);
}

// The channel the arrow marks: the number that follows it on the screen.
async function selectedChannel(page) {
  const match = /\u2192\s*(\d+)/.exec(await screenText(page));
  return match ? Number(match[1]) : null;
}

async function waitForChannel(page, channel) {
  await page.waitForFunction(() => /\u2192\s*(\d+)/.exec(document.getElementById('screen').innerText),
                             { timeout: WAIT_MS });
  for (let tries = 0; tries < 200 && (await selectedChannel(page)) !== channel; ++tries) {
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  return selectedChannel(page);
}

async function renderedSha(page) {
  await page.waitForFunction(() => document.getElementById('render-sha256').textContent.length === 64,
                             { timeout: 4 * WAIT_MS });
  return page.$eval('#render-sha256', (e) => e.textContent);
}

describe('the status screen', () => {
  it('shows the module name and its title, in 25 rows for 4 channels', async () => {
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    const title = modTitle(path.join(site, 'demo/DEMO.MOD'));
    assert.ok(title.length > 0);
    assert.match(await screenText(page), new RegExp(`Title\\.+: ${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    assert.equal(await screenRows(page), 25);
    const firstFrame = await page.evaluate(() => Number(document.body.dataset.firstFrameMs));
    assert.ok(firstFrame > 0);
    console.log(`# first frame of the status screen ${firstFrame} ms after navigation`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it('has 50 rows for the 10-channel S3M', async () => {
    const page = await openPage('?module=DEMO.S3M');
    await waitForScreen(page, 'Name.......: DEMO.S3M');
    assert.equal(await screenRows(page), 50);
    assert.match(await screenText(page), /\b10\s/);
    await page.close();
  });

  it('draws the level bars from the glyphs the program loaded', async () => {
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    // Partial bar cells are the program's own glyphs shown as block elements (U+2589..U+258F).
    await page.waitForFunction(() => /[\u2589-\u258F]/.test(document.getElementById('screen').innerText),
                               { timeout: WAIT_MS });
    await page.close();
  });
});

describe('keys', () => {
  it('Down and Up move the selected channel, wrapping round at the top', async () => {
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    assert.equal(await waitForChannel(page, 1), 1);
    await page.keyboard.press('ArrowDown');
    assert.equal(await waitForChannel(page, 2), 2);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await waitForChannel(page, 4), 4);
    await page.close();
  });

  it('Space mutes, + and - set the volume, PgDn and PgUp move through the orders', async () => {
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Volume...:   50%');
    const steps = [
      [['Space'], /\u2192\s*1\s+MUT/],
      [['Space'], /\u2192\s*1\s+(?!MUT)\S/],
      [['+'], /Volume\.+:\s+51%/],
      [['-', '-'], /Volume\.+:\s+49%/],
      [['PageDown'], /Sequence\.+:\s+1 \//],
      [['PageUp'], /Sequence\.+:\s+0 \//],
    ];
    for (const [keys, shown] of steps) {
      for (const key of keys) await page.keyboard.press(key);
      await page.waitForFunction((source) => new RegExp(source).test(
        document.getElementById('screen').innerText), { timeout: WAIT_MS }, shown.source);
    }
    await page.close();
  });

  it('Ctrl+\\ stops the list after the module playing', async () => {
    const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'zirk-picked-'));
    const picked = ['first.mod', 'second.mod'].map((name) => {
      fs.copyFileSync(path.join(site, 'demo/DEMO.MOD'), path.join(directory, name));
      return path.join(directory, name);
    });
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    await (await page.$('#files')).uploadFile(...picked);
    await waitForScreen(page, 'Name.......: FIRST.MOD');
    await page.keyboard.down('Control');
    await page.keyboard.press('Backslash');
    await page.keyboard.up('Control');
    await waitForScreen(page, 'Thanks for listening!');
    await page.waitForFunction(() => document.body.dataset.lastStatus === '0', { timeout: WAIT_MS });
    assert.doesNotMatch(await screenText(page), /SECOND/);
    await page.close();
  });

  it('S reports that there is no shell, and the music plays on', async () => {
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    await page.keyboard.press('s');
    await page.waitForFunction(
      () => document.getElementById('status').textContent.includes('no DOS shell in a browser'),
      { timeout: WAIT_MS });
    // The notice comes while the shell's own text screen is up; the status screen
    // returns a moment later, and its row must then move on.
    const shownRow = () => /Row\.+:\s*(\d+)/.exec(document.getElementById('screen').innerText)?.[1];
    const before = await (await page.waitForFunction(shownRow, { timeout: WAIT_MS })).jsonValue();
    assert.match(before, /^\d+$/);
    await page.waitForFunction((shown) => {
      const now = /Row\.+:\s*(\d+)/.exec(document.getElementById('screen').innerText)?.[1];
      return now !== undefined && now !== shown;
    }, { timeout: WAIT_MS }, before);
    await page.close();
  });

  it('Esc ends the module, the console shows the goodbye, and Play again plays it', async () => {
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'Thanks for listening!');
    await page.waitForFunction(() => document.body.dataset.lastStatus === '0', { timeout: WAIT_MS });
    // Play again starts it afresh.
    await page.click('#play');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    await page.close();
  });
});

describe('sound', () => {
  it('the audio worklet receives and plays frames that are not silence at the card rate', async () => {
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    await page.click('#start');
    await page.waitForFunction(() => {
      const report = window.zirkPage.audioReport();
      return report.nonSilentReceived > 4410 && report.played > 4410;
    }, { timeout: WAIT_MS });
    const report = await page.evaluate(() => window.zirkPage.audioReport());
    assert.equal(report.rate, 44100);
    assert.equal(report.dropped, 0);
    if (screenshotPath) {
      await page.keyboard.press('ArrowDown');
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await page.screenshot({ path: screenshotPath });
    }
    await page.close();
  });
});

describe('modules given to the page', () => {
  it('several picked files become a list, played in turn under unique DOS names', async () => {
    const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'zirk-picked-'));
    const picked = [['my first song.mod', 'DEMO.MOD'], ['my first song 2.mod', 'DEMO.MOD'],
                    ['the second one.s3m', 'DEMO.S3M']].map(([name, source]) => {
      fs.copyFileSync(path.join(site, 'demo', source), path.join(directory, name));
      return path.join(directory, name);
    });
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    const input = await page.$('#files');
    await input.uploadFile(...picked);
    await waitForScreen(page, 'Name.......: MYFIRSTS.MOD');
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'Name.......: MYFIRS~1.MOD');
    await page.keyboard.press('Escape');
    await waitForScreen(page, 'Name.......: THESECON.S3M');
    assert.equal(await screenRows(page), 50);
    await page.close();
  });

  it('a file that is no module gets the program\'s report on the console', async () => {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zirk-picked-')), 'notes.mod');
    fs.writeFileSync(file, 'not a module at all\n'.repeat(20));
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    await (await page.$('#files')).uploadFile(file);
    await waitForScreen(page, 'Loading NOTES.MOD');
    await waitForScreen(page, 'ERROR reading module identity.');
    await page.waitForFunction(() => document.body.dataset.lastStatus === '255', { timeout: WAIT_MS });
    await page.close();
  });

  it('of modules chosen in quick succession, the last one plays', async () => {
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    // Three choices in one turn of the page, before any of their files has been read.
    await page.evaluate(() => {
      const choice = document.getElementById('built-in');
      for (const name of ['DEMO.S3M', 'DEMO.MOD', 'DEMO.S3M']) {
        choice.value = name;
        choice.dispatchEvent(new Event('change'));
      }
    });
    await waitForScreen(page, 'Name.......: DEMO.S3M');
    // Every run that started has ended but this one: the next choice still takes over.
    await page.select('#built-in', 'DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('rendering in the page', () => {
  it('?render=wav of DEMO.MOD for 10 s has the native render\'s SHA-256, and downloads it', async () => {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'zirk-downloads-'));
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const expected = sha256(nativeRender(path.join(site, 'demo/DEMO.MOD'), 10));
    const page = await openPage('?module=DEMO.MOD&render=wav&length=10');
    assert.equal(await renderedSha(page), expected);
    const file = path.join(downloads, 'DEMO.WAV');
    for (let tries = 0; tries < 200 && !fs.existsSync(file); ++tries) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(sha256(fs.readFileSync(file)), expected);
    await page.close();
  });

  it('Save as WAV renders the whole playing module as the native player does', async () => {
    const expected = sha256(nativeRender(path.join(site, 'demo/DEMO.MOD'), 0));
    const page = await openPage('?module=DEMO.MOD');
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    await page.click('#save-wav');
    assert.equal(await renderedSha(page), expected);
    // The music starts again afterwards.
    await page.waitForFunction(() => window.zirkPage.running() && !document.body.dataset.rendering,
                               { timeout: WAIT_MS });
    await waitForScreen(page, 'Name.......: DEMO.MOD');
    await page.close();
  });

  it('the page keeps answering while it renders', async () => {
    // Timer callbacks that run while the render is in progress: none if it held the thread.
    const page = await openPage('?module=DEMO.S3M&render=wav&length=120', () => {
      window.turnsDuringRender = 0;
      setInterval(() => {
        if (document.body?.dataset.rendering) window.turnsDuringRender++;
      }, 5);
    });
    await renderedSha(page);
    assert.ok(await page.evaluate(() => window.turnsDuringRender) > 0);
    await page.close();
  });
});
