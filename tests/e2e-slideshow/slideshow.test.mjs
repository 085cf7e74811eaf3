// The slideshow in the real nubo-album window under Xvfb, driven by
// WebKitWebDriver as a new user would: twenty imported photos become a show
// with one click, a built-in song goes on the timeline starting at 2 s, one
// join becomes a fade through black, the player plays the song in step and
// after a seek, and the MP4 is exported through the system's save dialog and
// checked with ffprobe and ffmpeg's detectors; a second export cancelled
// mid-run leaves no file, temporary, job folder or encoder behind.
// Then the timeline by hand: an album page dragged onto it with the real
// pointer, the song dragged along its lane and put back with Ctrl+Z, the
// first clip made longer by dragging its end and put back with Ctrl+Z, a clip
// copied and pasted and taken back with Ctrl+Z, a join given another
// transition. The song's play length set to 10 s, which the MP4's audio
// keeps; End then Space plays from the start; each clip template's look saved.
// A blank slideshow name is refused in the rename dialog. The user's own music
// in a new slideshow is exported after the program was quit and started again
// (its file's grant ended with the first run).
// NUBO_E2E_SHOTS=<folder> keeps the pictures (slideshow-workspace.png,
// slideshow-export.png, slideshow-timeline-drag.png).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, answerFileDialog, freshWindowPicture, mainWindowId, menuCommand, pageOrigin, pointerDrag, pressKeys, resizePage, windowPicture, sleep, until, pointerClick as clickAt, pointerRelease, xdotool as xdo } from '../e2e-shell/webdriver.mjs';
import { makeShowPhotos, saveShowAlbum, probe, ffmpegReport } from './show.mjs';
import { readSavedDocument } from '../e2e-shell/album-window.mjs';

const bin = process.env.NUBO_ALBUM_BIN;
const work = process.env.NUBO_E2E_DIR;
const shots = process.env.NUBO_E2E_SHOTS || join(work, 'shots');
const albums = join(process.env.HOME, 'Albums');
const project = join(albums, 'Cưới Lan & Minh.nubo');
const videos = join(process.env.HOME, 'Videos');
const cache = join(process.env.XDG_CACHE_HOME, 'com.nubo.album');
const SONG = 'Lời Hẹn Ban Mai';
const CLIP_S = 2;

let driver;
let session;
const run = (fn, ...args) => session.run(fn, ...args);

async function find(xpath, what) {
  const found = await until(async () => {
    const list = await session.request('POST', '/elements', { using: 'xpath', value: xpath });
    return list.length > 0 ? list[0] : null;
  }, what ?? xpath, 150).catch(async (e) => {
    // What the window showed when the control never came: kept for the log.
    mkdirSync(shots, { recursive: true });
    await windowPicture(join(shots, 'missing.png')).catch(() => {});
    throw e;
  });
  return Object.values(found)[0];
}
async function click(xpath, what) {
  const id = await find(xpath, what);
  await session.request('POST', `/element/${id}/click`, {});
}
/**
 * Types a value into a number field and commits it with Enter. With `settled`,
 * waits until the edit shows and types it again when a busy machine lost it
 * (the field was still re-rendering when the keys arrived); the error then
 * says what the field held each time.
 */
async function typeInto(xpath, text, settled) {
  const seen = [];
  for (let attempt = 1; ; attempt += 1) {
    const id = await find(xpath);
    await session.request('POST', `/element/${id}/click`, {});
    await session.request('POST', `/element/${id}/clear`, {});
    await session.request('POST', `/element/${id}/value`, { text: `${text}\uE007` });
    if (!settled) return;
    try {
      await until(settled.check, settled.what, 50);
      return;
    } catch (error) {
      seen.push(await run(`(x) => document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.value ?? null`, xpath));
      if (attempt === 3) throw new Error(`${error.message}; the field held ${JSON.stringify(seen)}${settled.state ? `; ${await settled.state()}` : ''}`);
    }
  }
}
const stage = () => run(`() => {
  const c = document.querySelector('[data-slide-canvas]');
  const audio = JSON.parse(document.querySelector('[data-slide-audio]')?.dataset.slideAudio ?? '[]');
  return c ? { time: Number(c.dataset.timeMs), playing: c.dataset.playing === 'true', pending: c.dataset.pending === 'true', audio } : null;
}`);
const dialogText = (testid) => run(`(id) => document.querySelector('[data-testid="' + id + '"]')?.textContent ?? null`, testid);
const videoJobs = join(cache, 'video-export');
/** The process ids of this program's running encoders (they write inside its own cache folder); '' when none. */
function runningEncoders() {
  try {
    return execFileSync('pgrep', ['-f', videoJobs], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}
const progressText = () => run(`() => document.querySelector('.slide-export-dialog [role="progressbar"]')?.getAttribute('aria-valuetext') ?? null`);

const picture = (name) => freshWindowPicture(session, join(shots, name), { pause: 600, pointerAt: [1500, 950] });

/** The screen point at the middle of the element at `css` (scrolled into view). */
async function screenCentre(css) {
  const r = await until(() => run(`(css) => { const el = document.querySelector(css); if (!el) return null; el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const b = el.getBoundingClientRect(); return b.width > 0 ? { x: b.left + b.width / 2, y: b.top + b.height / 2 } : null; }`, css), css, 100);
  const origin = await pageOrigin(session);
  return { x: Math.round(origin.x + r.x), y: Math.round(origin.y + r.y) };
}
/** A click of the real pointer on the element at `css`. */
async function pointerClick(css) {
  await clickAt(session, await screenCentre(css), { what: `the click on ${css}` });
}
/** The saved album's open slideshow, read after Ctrl+S once `ok` holds for it. */
async function savedShow(ok, what) {
  pressKeys('ctrl+s');
  let last;
  try {
    await until(() => {
      const now = readSavedDocument(project, '.slideshow');
      if (now === undefined) return false;
      last = now;
      return ok(last);
    }, what, 80);
  } catch {
    assert.fail(`${what}: the saved slideshow holds ${JSON.stringify(last).slice(0, 600)}`);
  }
  return last;
}

/** Exports through the dialog to `path`; → the dialog's note on the show (size, fps, frames) read before the start. */
async function exportTo(path) {
  await click(`//div[contains(@class,'slide-transport')]//button[normalize-space(.)='Export MP4 video']`, 'the Export MP4 video button');
  await until(() => dialogText('video-summary'), 'the export summary');
  const note = await run(`() => document.querySelector('.slide-export-dialog .slide-note')?.textContent ?? ''`);
  await click(`//*[@data-testid='video-start']`, 'Choose location and export');
  await answerFileDialog('Export MP4 video', path);
  return note;
}

before(async () => {
  const photos = makeShowPhotos(join(process.env.HOME, 'Pictures', 'Cưới'), join(cache, 'proxies'), 20);
  saveShowAlbum(bin, project, photos);
  mkdirSync(videos, { recursive: true });
  driver = await Driver.start(join(work, 'app.log'));
  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => run(`() => !!document.querySelector('.shell-root')`), 'the editor');
  await run(`() => {
    localStorage.setItem('fc.locale', 'en');
    window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' }));
    return true;
  }`);
  await resizePage(session, 1600, 1000);
});

after(async () => {
  if (session) await session.close();
  if (driver) driver.stop();
});

let show;
let firstVideo;

test('twenty photos become a show, a built-in song goes on at 2 s, the player plays it in step', async () => {
  await click(`//div[@role='radiogroup']//button[@role='radio'][normalize-space(.)='Slide' or @aria-label='Slide']`, 'the Slide workspace');
  await click(`//button[normalize-space(.)='Add 20 photos']`, 'Add 20 photos');
  await until(async () => (await run(`() => document.querySelectorAll('.slide-clip').length`)) === 20, 'twenty clips on the timeline');
  await until(async () => (await stage())?.pending === false, 'the first frame drawn', 300);
  // Every clip 2 s long (the first clicked, the rest added with Ctrl), which keeps the show short.
  await click(`(//*[@data-clip-id])[1]`, 'the first clip');
  await run(`() => { for (const c of [...document.querySelectorAll('[data-clip-id]')].slice(1)) c.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true })); return true; }`);
  await until(async () => (await run(`() => document.querySelectorAll('.slide-clip.is-selected').length`)) === 20, 'all clips selected');
  await click(`//button[@role='tab'][@aria-label='Clip' or normalize-space(.)='Clip']`, 'the Clip tab');
  await typeInto(`//*[@data-slide-inspector='clip']//input[@aria-label='Duration']`, String(CLIP_S), {
    check: () => run(`() => [...document.querySelectorAll('.slide-clip-label')].every((l) => l.textContent.endsWith('${CLIP_S.toFixed(1)} s'))`),
    what: 'every clip 2 s long',
  });
  // One join becomes a fade through black (the 19th clip into the 20th).
  await click(`(//*[@data-clip-id])[19]`, 'the 19th clip');
  await click(`//button[@role='tab'][@aria-label='Clip' or normalize-space(.)='Clip']`, 'the Clip tab');
  await click(`//select[@aria-label='Transition']/option[@value='fadeBlack']`, 'Fade through black');
  // The song, starting at 2 s.
  await click(`//button[@role='tab'][@aria-label='Music' or normalize-space(.)='Music']`, 'the Music tab');
  await click(`//button[@aria-label='Add “${SONG}” to the timeline']`, 'the add button of the song');
  await click(`//*[@data-music-id]`, 'the song on the timeline');
  const songLeft = () => run(`() => document.querySelector('[data-music-id]')?.style.left ?? null`);
  await typeInto(`//*[@data-slide-inspector='music']//input[@aria-label='Starts at']`, '2', {
    check: async () => (await songLeft()) === `${2 * 48}px`,
    what: 'the song moved to 2 s',
    state: async () => `the song at ${await songLeft()}`,
  });
  await picture('slideshow-workspace.png');

  // Play from the start: silent for 2 s, then the song at the show's time.
  await click(`//div[contains(@class,'slide-transport')]//button[@aria-label='Play']`, 'Play');
  await until(async () => (await stage()).time > 3200, 'the player past 3.2 s', 300);
  const playing = await stage();
  const song = playing.audio[0];
  assert.ok(song?.playing, `the song plays: ${JSON.stringify(playing)}`);
  assert.ok(Math.abs(song.position - (playing.time - 2000) / 1000) <= 0.25, `in step: ${JSON.stringify(playing)}`);
  // A seek while playing re-aligns the song.
  await run(`() => { const r = document.querySelector('.slide-ruler'); const box = r.getBoundingClientRect();
    r.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: box.left + 20 * 48, clientY: box.top + 4 })); return true; }`);
  await sleep(400);
  const sought = await stage();
  assert.ok(sought.time >= 20000 && sought.time < 21500, JSON.stringify(sought));
  assert.ok(Math.abs(sought.audio[0].position - (sought.time - 2000) / 1000) <= 0.25, `after the seek: ${JSON.stringify(sought)}`);
  await click(`//div[contains(@class,'slide-transport')]//button[@aria-label='Pause']`, 'Pause');
});

test('the song plays 10 s once "To file end" is off and 10 typed in Play length; End then Space plays from the start', async () => {
  await pointerClick('[data-music-id]');
  await until(() => run(`() => !!document.querySelector('[data-slide-play-length]')`), 'the music inspector');
  assert.equal(await run(`() => document.querySelector('[data-slide-inspector="music"] input[role="switch"]').checked`), true, 'a new song plays to its end');
  await pointerClick('[data-slide-inspector="music"] .fc-check');
  await until(() => run(`() => !document.querySelector('[data-slide-play-length]').hasAttribute('inert')`), 'the Play length slider in use');
  await pointerClick('[data-slide-play-length] input[inputmode="decimal"]');
  pressKeys('ctrl+a');
  xdo('type', '--delay', '80', '10');
  pressKeys('Return');
  await until(() => run(`() => document.querySelector('[data-music-id]').style.width === '${10 * 48}px'`), 'the song drawn 10 s long on the timeline');
  const saved = await savedShow((sh) => sh.music[0]?.durationMs === 10000, 'the saved play length');
  assert.equal(saved.music[0].startMs, 2000);

  // The keys of the player, with the focus on the stage: Home, one frame on, End, then Space.
  await pointerClick('.slide-stage');
  const seconds = (m) => Number(m.split(':')[0]) * 60 + Number(m.split(':')[1]);
  const totalS = seconds((await run(`() => document.querySelector('[data-slide-time]').textContent`)).split(' / ')[1]);
  for (const key of ['Home', 'period', 'End']) pressKeys(key);
  // the stage shows the last frame at the end
  const atEnd = await until(async () => { const st = await stage(); return st && !st.playing && st.time > totalS * 1000 - 100 ? st : null; }, 'the player at the end');
  pressKeys('space');
  const again = await until(async () => { const st = await stage(); return st?.playing ? st : null; }, 'playing again');
  assert.ok(again.time < 3000, `Space from the end plays from the start: ${JSON.stringify(again)}, was ${JSON.stringify(atEnd)}`);
  pressKeys('space');
  await until(async () => (await stage())?.playing === false, 'paused');
});

test('the MP4: H.264 High 1080p at 30 fps, every frame, the song from 2 s for its 10 s play length with its fades, a fade to black', async () => {
  // An ASCII name: the file dialog is answered by typing, and xdotool drops Vietnamese letters under load.
  firstVideo = join(videos, 'Lan & Minh.mp4');
  // A mark on the page: a web process that ends mid-export reloads the page and loses the export.
  await run(`() => { window.__samePageAsTheExport = true; return true; }`);
  const summary = await exportTo(join(videos, 'Lan & Minh'));
  await until(async () => /^Encoding frame (\d+)/.test((await run(`() => document.querySelector('.slide-export-dialog .fc-progress-head span')?.textContent ?? ''`))), 'frames encoding', 300);
  await picture('slideshow-export.png');
  await until(() => dialogText('video-done'), 'the export done', 3000);
  const done = await dialogText('video-done');
  assert.match(done, /^\d+\.\d s · \d+\.\d MB$/);
  assert.equal(await run(`() => window.__samePageAsTheExport === true`), true, 'the page was not reloaded during the export');
  assert.doesNotMatch(readFileSync(join(work, 'app.log'), 'utf8'), /web content process ended/);

  // The show as it stands, read back from the page's own document through the summary.
  const frames = Number(/· (\d+) frames ·/.exec(summary)?.[1] ?? NaN);
  assert.ok(Number.isInteger(frames) && frames > 600, summary);
  show = { frames };
  const info = probe(firstVideo);
  console.log(`# ffprobe: ${JSON.stringify({ video: [info.video.codec_name, info.video.profile, info.video.width, info.video.height, info.video.r_frame_rate, info.video.nb_read_frames], audio: [info.audio.codec_name, info.audio.sample_rate, info.audio.channels], duration: info.format.duration, frames })}`);
  assert.deepEqual([info.video.codec_name, info.video.profile, info.video.width, info.video.height, info.video.r_frame_rate], ['h264', 'High', 1920, 1080, '30/1']);
  assert.equal(Number(info.video.nb_read_frames), frames);
  assert.ok(Math.abs(Number(info.format.duration) - frames / 30) < 0.1, `duration ${info.format.duration}`);
  assert.deepEqual([info.audio.codec_name, Number(info.audio.sample_rate), info.audio.channels], ['aac', 48000, 2]);

  // Silence before the song, the song for its play length of 10 s, then silence to the end.
  const total = frames / 30;
  const silence = ffmpegReport(firstVideo, ['-map', '0:a', '-af', 'silencedetect=n=-60dB:d=1']);
  const said = silence.split('\n').filter((l) => l.includes('silence')).join('\n');
  const starts = [...silence.matchAll(/silence_start: (-?[\d.]+)/g)].map((m) => Number(m[1]));
  const ends = [...silence.matchAll(/silence_end: ([\d.]+)/g)].map((m) => Number(m[1]));
  assert.ok(starts.length === 2 && starts[0] <= 0.05 && Math.abs(ends[0] - 2) < 0.3, said);
  assert.ok(Math.abs(starts[1] - 12) < 0.3, `the song ends 10 s after it starts: ${said}`);
  assert.ok(ends.length === 1 || ends[1] > total - 0.2, `silent from there to the end (${total} s): ${said}`);
  // The fade-in (0.5 s) and fade-out (1.5 s): quieter at both ends than in the middle.
  const rms = (from, to) => Number(/RMS level dB: (-?[\d.]+|-inf)/.exec(ffmpegReport(firstVideo, ['-map', '0:a', '-af', `atrim=${from}:${to},astats=measure_perchannel=none`]))?.[1] ?? '-inf');
  const middle = rms(6, 8);
  assert.ok(rms(2.0, 2.15) < middle - 6, `fade-in ${rms(2.0, 2.15)} vs ${middle}`);
  assert.ok(rms(11.8, 12) < middle - 6, `fade-out ${rms(11.8, 12)} vs ${middle}`);
  // The fade through black before the last clip.
  const black = ffmpegReport(firstVideo, ['-map', '0:v', '-vf', 'blackdetect=d=0.03:pix_th=0.08']);
  const blackStart = /black_start:([\d.]+)/.exec(black);
  assert.ok(blackStart && Number(blackStart[1]) > total - CLIP_S - 2.5 && Number(blackStart[1]) < total - CLIP_S + 0.5, black.split('\n').filter((l) => l.includes('black')).join('\n'));
  await click(`//div[contains(@class,'slide-export-dialog')]//button[normalize-space(.)='Close']`, 'Close');
});

test('cancelled mid-run: no file, no temporary, no job folder, no encoder; the earlier video untouched', async () => {
  const earlier = statSync(firstVideo);
  await exportTo(join(videos, 'cancelled.mp4'));
  await until(async () => Number((await progressText())?.split(' / ')[0] ?? 0) >= 40, '40 frames written', 600);
  await click(`//*[@data-testid='video-cancel']`, 'Cancel');
  await until(() => dialogText('video-cancelled'), 'the cancelled state', 300);
  assert.equal(await dialogText('video-cancelled'), 'Export cancelled. If an MP4 already existed at this path, it was left unchanged.');
  assert.deepEqual(readdirSync(videos), ['Lan & Minh.mp4']);
  const after = statSync(firstVideo);
  assert.deepEqual([after.size, after.mtimeMs], [earlier.size, earlier.mtimeMs]);
  assert.deepEqual(existsSync(videoJobs) ? readdirSync(videoJobs) : [], []);
  assert.equal(runningEncoders(), '');
  assert.ok(show.frames > 0);
});


test('by hand on the timeline: a page dragged in, the song moved, a clip made longer, a clip copied and pasted, a join changed', async () => {
  await click(`//div[contains(@class,'slide-export-dialog')]//button[normalize-space(.)='Close']`, 'Close');
  await click(`//button[@role='tab'][@aria-label='Photos' or normalize-space(.)='Photos']`, 'the Photos tab');
  const clips = () => run(`() => [...document.querySelectorAll('.slide-clip')].map((c) => c.dataset.sourceKind)`);
  const rect = (css) => until(() => run(`(css) => { const el = document.querySelector(css); if (!el) return null; el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const b = el.getBoundingClientRect(); return { left: b.left, top: b.top, width: b.width, height: b.height }; }`, css), css, 50);
  /** Presses at (fx, fy), moves in steps to (tx, ty) and lets go. */
  async function drag([fx, fy], [tx, ty]) {
    xdo('mousemove', '--sync', fx, fy);
    await sleep(100);
    xdo('mousedown', 1);
    for (let i = 1; i <= 12; i += 1) {
      xdo('mousemove', '--sync', Math.round(fx + ((tx - fx) * i) / 12), Math.round(fy + ((ty - fy) * i) / 12));
      await sleep(50);
    }
    // A last nudge at the target, so the page's latest drag position is the final one.
    xdo('mousemove', '--sync', tx + 1, ty);
    await sleep(100);
    xdo('mousemove', '--sync', tx, ty);
    await sleep(250);
    await pointerRelease(session, 'the release on the timeline');
  }
  await run(`() => { document.querySelector('.slide-timeline').scrollLeft = 0; return true; }`);
  assert.equal((await clips()).length, 20);
  const origin = await pageOrigin(session);
  const at = (x, y) => [Math.round(origin.x + x), Math.round(origin.y + y)];

  // "Pages 1–2" dropped at 2.65 s, between the middles of the second clip (2.1 s) and the third (3.2 s): the new third clip.
  const row = await until(() => run(`() => {
    const el = [...document.querySelectorAll('[aria-label="Album pages"] [role="option"]')].find((e) => e.textContent === 'Pages 1–2');
    if (!el) return null;
    el.scrollIntoView({ block: 'center' });
    const b = el.getBoundingClientRect();
    return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
  }`), 'Pages 1–2 in the browser', 50);
  await sleep(200);
  const lane = await rect(`.slide-lane`);
  // Let go once the drop marker stands before the third clip, where the pointer is.
  let marker = null;
  await pointerDrag(session, row, { x: lane.left + 2.65 * 48, y: lane.top + lane.height / 2 }, {
    steps: 12, stepMs: 50, holdMs: 100, afterMs: 0, what: 'the drop marker before the third clip',
    over: async () => {
      marker = await run(`() => document.querySelector('.slide-drop-marker')?.dataset.dropIndex ?? null`);
      if (marker !== '2') return false;
      mkdirSync(shots, { recursive: true });
      await windowPicture(join(shots, 'slideshow-timeline-drag.png'));
      return true;
    },
  });
  assert.equal(marker, '2', 'the drop marker stood before the third clip');
  await until(async () => (await clips()).length === 21, 'the page on the timeline');
  assert.deepEqual((await clips()).slice(0, 4), ['photo', 'photo', 'spread', 'photo']);

  // The song still starts at 2 s: dropping a page moves no music.
  assert.equal(await run(`() => document.querySelector('[data-music-id]').style.left`), '96px');

  // The song dragged along its lane by 2 s (48 px a second) starts at 4 s; one Ctrl+Z puts it back at 2 s.
  const songLeft = () => run(`() => document.querySelector('[data-music-id]').style.left`);
  const song = await rect(`[data-music-id]`);
  const grab = [song.left + 30, song.top + song.height / 2];
  await drag(at(...grab), at(grab[0] + 2 * 48, grab[1]));
  await until(async () => (await songLeft()) === '192px', 'the song dragged to 4 s');
  assert.equal(await run(`() => document.querySelector('[data-music-id]').classList.contains('is-selected')`), true, 'the dragged song is selected');
  pressKeys('ctrl+z');
  await until(async () => (await songLeft()) === '96px', 'one undo puts the song back at 2 s');

  // The first clip's end dragged 1 s to the right makes it 1 s longer; one Ctrl+Z takes that back.
  const firstLabel = () => run(`() => document.querySelector('.slide-clip:nth-child(1) .slide-clip-label').textContent`);
  const lengthBefore = await firstLabel();
  const seconds = Number(/· ([\d.]+) s$/.exec(lengthBefore)?.[1]);
  assert.ok(seconds > 0, lengthBefore);
  const end = await rect(`.slide-clip:nth-child(1) .slide-clip-handle`);
  const grabEnd = [end.left + end.width / 2, end.top + end.height / 2];
  await drag(at(...grabEnd), at(grabEnd[0] + 48, grabEnd[1]));
  await until(async () => (await firstLabel()) === `1 · ${(seconds + 1).toFixed(1)} s`, 'the first clip 1 s longer', 50);
  pressKeys('ctrl+z');
  await until(async () => (await firstLabel()) === lengthBefore, 'one undo gives the first clip its length back', 50);

  // The page clip copied, the fifth clip selected, pasted after it; Ctrl+Z removes the copy.
  const pageClip = await rect(`.slide-clip:nth-child(3)`);
  xdo('mousemove', '--sync', ...at(pageClip.left + 8, pageClip.top + 8));
  xdo('click', 1);
  await until(() => run(`() => document.querySelector('.slide-clip:nth-child(3)').classList.contains('is-selected')`), 'the page clip selected');
  pressKeys('ctrl+c');
  const fifth = await rect(`.slide-clip:nth-child(5)`);
  xdo('mousemove', '--sync', ...at(fifth.left + 8, fifth.top + 8));
  xdo('click', 1);
  await until(() => run(`() => document.querySelector('.slide-clip:nth-child(5)').classList.contains('is-selected')`), 'the fifth clip selected');
  pressKeys('ctrl+v');
  await until(async () => (await clips()).length === 22, 'the pasted clip');
  assert.deepEqual((await clips()).slice(2, 7), ['spread', 'photo', 'photo', 'spread', 'photo']);
  pressKeys('ctrl+z');
  await until(async () => (await clips()).length === 21, 'the paste undone');

  // The join after the first clip becomes a slide to the left.
  const joinTitle = () => run(`() => document.querySelector('.slide-boundary').getAttribute('title')`);
  assert.match(await joinTitle(), /^Transition: Dissolve \d\.\d s$/);
  await click(`(//*[@data-join-clip-id])[1]`, 'the first join');
  await click(`//*[@role='menu']//*[normalize-space(.)='Slide left']`, 'Slide left');
  await until(async () => /^Transition: Slide left /.test(await joinTitle()), 'the join made a slide');
});

test('a logo file chosen in the file dialog is drawn on the stage; the stage menu sets the workspace background', async () => {
  // A green badge with a white ring, 2:1, as ImageMagick writes it.
  const logoFile = join(process.env.HOME, 'Pictures', 'studio-logo.png');
  execFileSync('convert', ['-size', '400x200', 'xc:#00a050', '-fill', 'white', '-draw', 'circle 200,100 200,30', '-fill', '#00a050', '-draw', 'circle 200,100 200,60', logoFile]);
  // (the export dialog of the run before may still be open)
  if (await dialogText('video-cancelled')) await click(`//div[contains(@class,'slide-export-dialog')]//button[normalize-space(.)='Close']`, 'Close');
  await click(`//section[@aria-label='Content']//button[@role='tab'][@aria-label='Text' or normalize-space(.)='Text']`, 'the Text tab');
  await click(`//button[normalize-space(.)='Choose logo file…']`, 'Choose logo file…');
  await answerFileDialog('Choose logo file…', logoFile);
  await until(() => run(`() => document.querySelector('[data-slide-logo-file]')?.textContent || null`), 'the logo in the inspector', 300);
  // A click in the middle of the size slider: about 16 %, read back from the slider.
  await click(`//*[@data-slide-inspector='logo']//input[@type='range'][@aria-label='Size']`, 'the logo size');
  const size = Number(await until(() => run(`() => { const v = document.querySelector('[data-slide-inspector="logo"] input[type="range"][aria-label="Size"]')?.value; return v && v !== '5' ? v : null; }`), 'a larger logo'));
  // Bottom right, size × the frame's 1080 px high and twice as wide, 4 % in from the edges: the badge's left part is green.
  const s = (size / 100) * 1080;
  const spot = { x: 1920 - 0.04 * 1080 - 2 * s + 0.12 * 2 * s, y: 1080 - 0.04 * 1080 - s / 2 };
  const green = () => run(`(x, y) => {
    const c = document.querySelector('[data-slide-canvas]');
    const [r, g, b] = c.getContext('2d').getImageData(Math.round(x * c.width / 1920), Math.round(y * c.height / 1080), 1, 1).data;
    return g > r + 80 && g > b + 40 ? [r, g, b] : null;
  }`, spot.x, spot.y);
  await until(green, 'the green logo at the bottom right of the stage', 300);

  await run(`() => { const s = document.querySelector('.slide-stage'); const b = s.getBoundingClientRect();
    s.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: b.left + 8, clientY: b.top + 8 })); return true; }`);
  await click(`//*[@role='menu']//*[@role='menuitemcheckbox'][normalize-space(.)='Dark gray']`, 'Dark gray');
  await until(() => run(`() => getComputedStyle(document.querySelector('.slide-stage')).backgroundColor === 'rgb(51, 51, 51)'`), 'the dark gray stage');
  await picture('slideshow-logo.png');
});

test('each clip template gives the chosen clip its style, motion, length, transition and look in the saved album', async () => {
  await click(`//section[@aria-label='Content']//button[@role='tab'][@aria-label='Templates' or normalize-space(.)='Templates']`, 'the Templates tab');
  await click(`//*[@data-slide-browser='templates']//*[@role='radio'][normalize-space(.)='Clip' or @aria-label='Clip']`, 'the Clip templates');
  const id = await until(() => run(`() => document.querySelector('.slide-clip:nth-child(10)')?.dataset.clipId ?? null`), 'the tenth clip');
  await pointerClick('.slide-clip:nth-child(10)');
  await until(() => run(`() => document.querySelector('.slide-clip:nth-child(10)').classList.contains('is-selected')`), 'the tenth clip selected');
  // [card, style, motion, ms, transition, look]: each look differs from the one before it (a new clip's is "film")
  const table = [
    ['Story', 'fill', 'panLeft', 3000, { type: 'slideLeft', durationMs: 600 }, 'warm'],
    ['Quick cut', 'fill', 'static', 1800, { type: 'cut', durationMs: 0 }, 'none'],
    ['Cinema', 'letterbox', 'panRight', 4500, { type: 'fadeBlack', durationMs: 1000 }, 'film'],
    ['Fine art', 'card', 'zoomOut', 4000, { type: 'dissolve', durationMs: 1200 }, 'soft'],
    ['Burst', 'fill', 'zoomIn', 2200, { type: 'zoom', durationMs: 450 }, 'vivid'],
    ['Classic', 'fill', 'zoomIn', 3500, { type: 'dissolve', durationMs: 800 }, 'none'],
    ['Gallery', 'blurFill', 'zoomIn', 4000, { type: 'dissolve', durationMs: 900 }, 'none'],
  ];
  for (const [card, style, motion, durationMs, transition, look] of table) {
    await run(`(card) => { const b = [...document.querySelectorAll('[data-slide-browser="templates"] .slide-list button')].find((x) => x.textContent.trim() === card);
      b.setAttribute('data-e2e-card', ''); return true; }`, card);
    await pointerClick('[data-e2e-card]');
    await run(`() => { document.querySelector('[data-e2e-card]')?.removeAttribute('data-e2e-card'); return true; }`);
    const saved = await savedShow((sh) => sh.clips.find((c) => c.id === id)?.style === style && sh.clips.find((c) => c.id === id)?.color.look === look
      && sh.clips.find((c) => c.id === id)?.durationMs === durationMs, `the ${card} template saved`);
    const clip = saved.clips.find((c) => c.id === id);
    assert.deepEqual({ style: clip.style, motion: clip.motion, durationMs: clip.durationMs, transition: clip.transition, look: clip.color.look },
      { style, motion, durationMs, transition, look }, card);
  }
});

const appPid = () => Number(execFileSync('xdotool', ['getwindowpid', mainWindowId()], { encoding: 'utf8' }).trim());
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};
const slideshowMenu = () => run(`() => document.querySelector('[data-testid="slideshow-menu"]')?.textContent ?? null`);

test('a blank slideshow name is refused where it is typed: the dialog stays, says so, and keeps the focus; a name then renames', async () => {
  await click(`//*[@data-testid='slideshow-menu']`, 'the slideshow menu');
  await click(`//*[@role='menu']//*[normalize-space(.)='Rename slideshow']`, 'Rename slideshow');
  const field = `.slide-name-input`;
  await until(() => run(`(css) => document.activeElement === document.querySelector(css)`, field), 'the name field focused');
  pressKeys('ctrl+a');
  pressKeys('BackSpace');
  await until(() => run(`() => document.querySelector('[data-testid="slideshow-rename"]')?.disabled === true`), 'the rename button disabled for a blank name');
  pressKeys('Return');
  await sleep(300);
  const after = await run(`(css) => ({
    open: !!document.querySelector(css),
    focused: document.activeElement === document.querySelector(css),
    said: [...document.querySelectorAll('[role="dialog"] [role="alert"]')].map((e) => e.textContent),
  })`, field);
  assert.deepEqual(after, { open: true, focused: true, said: ['A slideshow needs a name'] });
  xdo('type', '--delay', '40', 'Reportage');
  pressKeys('Return');
  await until(async () => (await slideshowMenu()) === 'Reportage', 'the slideshow renamed Reportage');
  assert.equal(await run(`(css) => !document.querySelector(css)`, field), true, 'the dialog closed');
});

test('the user\'s own music in a new slideshow: the project saved, the program quit and started again, and the MP4 has its music', async () => {
  // The music: a 523 Hz tone, in the user's music folder.
  const music = join(process.env.HOME, 'Music', 'First Dance.mp3');
  mkdirSync(join(process.env.HOME, 'Music'), { recursive: true });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=523:duration=8', '-c:a', 'libmp3lame', '-b:a', '128k', music]);
  await click(`//*[@data-testid='slideshow-menu']`, 'the slideshow menu');
  await click(`//*[@role='menu']//*[normalize-space(.)='New slideshow']`, 'New slideshow');
  await until(async () => (await slideshowMenu()) !== 'Reportage', 'the new slideshow open');
  const name = await slideshowMenu();
  // One photo as its one clip: double-clicked in the browser.
  await click(`//button[@role='tab'][@aria-label='Photos' or normalize-space(.)='Photos']`, 'the Photos tab');
  await clickAt(session, await screenCentre('.slide-card[data-asset-id]'), { double: true, what: 'the double-click on the first photo' });
  await until(async () => (await run(`() => document.querySelectorAll('.slide-clip').length`)) === 1, 'one clip on the timeline');
  await click(`//button[@role='tab'][@aria-label='Music' or normalize-space(.)='Music']`, 'the Music tab');
  // A text file renamed .mp3 is refused when it is added, by its name; the show stays without music.
  const speech = join(process.env.HOME, 'Music', 'Speech.mp3');
  writeFileSync(speech, 'Dear guests, the first dance starts at nine.\n');
  await click(`//button[normalize-space(.)='Add music file…']`, 'Add music file…');
  await answerFileDialog('Add music file…', speech);
  const refusal = await until(() => run(`() => [...document.querySelectorAll('.fc-toast')].map((t) => [t.querySelector('.fc-toast-title')?.textContent,
    t.querySelector('.fc-toast-message')?.textContent]).find(([title]) => title === 'The music “Speech” was not added.') ?? null`), 'the refusal of Speech.mp3', 100);
  assert.match(refusal[1], /^Its file is damaged or is not music the app can play\./);
  assert.equal(await run(`() => document.querySelectorAll('[data-music-id]').length`), 0, 'no music on the timeline');
  await click(`//button[normalize-space(.)='Add music file…']`, 'Add music file…');
  await answerFileDialog('Add music file…', music);
  await until(() => run(`() => !!document.querySelector('[data-music-id]')`), 'the music on the timeline');
  const saved = await savedShow((sh) => sh.name === name && sh.music.length === 1, 'the new slideshow with its music');
  assert.deepEqual([saved.music[0].path, saved.music[0].name, saved.music[0].startMs], [music, 'First Dance', 0]);
  // The player has read it (through the program's copy) before the program quits.
  await until(async () => (await stage())?.audio.some((a) => a.volume !== null), 'the music loaded by the player', 300);

  const pid = appPid();
  pressKeys('ctrl+q');
  await until(() => !alive(pid), 'the program to quit', 300);
  await session.close();
  session = await driver.newSession(bin, ['--automation', project]);
  await until(() => run(`() => !!document.querySelector('.shell-root')`), 'the editor after the restart', 300);
  await resizePage(session, 1600, 1000);
  await click(`//div[@role='radiogroup']//button[@role='radio'][normalize-space(.)='Slide' or @aria-label='Slide']`, 'the Slide workspace');
  await until(async () => (await slideshowMenu()) === name, `${name} open after the restart`);
  // The player reads the music again, though the file's grant ended with the first run.
  await until(async () => (await stage())?.audio.some((a) => a.volume !== null), 'the music loaded by the player after the restart', 300)
    .catch(async (error) => {
      // What the player and the Music tab said instead.
      const said = await run(`() => [...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent)`);
      throw new Error(`${error.message}; the player: ${JSON.stringify(await stage())}; alerts: ${JSON.stringify(said)}`);
    });
  assert.equal(await run(`() => document.querySelectorAll('.slide-inspector [role="alert"]').length`), 0);

  const video = join(videos, 'After restart.mp4');
  await exportTo(join(videos, 'After restart'));
  await until(async () => (await dialogText('video-done')) ?? (await dialogText('video-failed') ? assert.fail(await dialogText('video-failed')) : null), 'the export done', 1200);
  assert.doesNotMatch(await dialogText('video-done'), /no audio/);
  const info = probe(video);
  assert.deepEqual([info.audio?.codec_name, Number(info.audio?.sample_rate)], ['aac', 48000], JSON.stringify(info.audio));
  // The tone is heard (the music starts with the show and fades in over 0.5 s).
  const level = Number(/RMS level dB: (-?[\d.]+|-inf)/.exec(ffmpegReport(video, ['-map', '0:a', '-af', 'atrim=1:3,astats=measure_perchannel=none']))?.[1] ?? '-inf');
  assert.ok(level > -40, `the music's level ${level} dB`);
  await click(`//div[contains(@class,'slide-export-dialog')]//button[normalize-space(.)='Close']`, 'Close');

  // File › Package project the day after: the music goes into the package, from the program's copy.
  const deliveries = join(process.env.HOME, 'Deliveries');
  mkdirSync(deliveries, { recursive: true });
  // The folder dialog opens on the program's working folder (on "Recent" its location field chooses nothing).
  execFileSync('gsettings', ['set', 'org.gtk.Settings.FileChooser', 'startup-mode', 'cwd']);
  menuCommand('package-project');
  await answerFileDialog('Choose where to create the project package', deliveries, { folder: true });
  await until(async () => (await dialogText('package-done')) ?? (await dialogText('package-failed') ? assert.fail(await dialogText('package-failed')) : null), 'the finished package', 600);
  execFileSync('gsettings', ['reset', 'org.gtk.Settings.FileChooser', 'startup-mode']);
  const [folder] = readdirSync(deliveries);
  const packaged = join(deliveries, folder);
  const [packagedMusic] = readdirSync(packaged, { recursive: true }).filter((f) => f.endsWith('First Dance.mp3'));
  assert.ok(packagedMusic, `the music in the package: ${readdirSync(packaged, { recursive: true }).join(', ')}`);
  execFileSync('cmp', [music, join(packaged, packagedMusic)]);
  const paths = readSavedDocument(join(packaged, readdirSync(packaged).find((f) => f.endsWith('.nubo'))), '[.slideshow, (.otherSlideshows // [])[] | .music[]?.path]');
  assert.ok(paths.includes(join(packaged, packagedMusic)), `the packaged album plays the packaged music: ${paths}`);
  await click(`//*[@role='dialog']//button[normalize-space(.)='Close']`, 'Close the package dialog');
  await until(async () => !(await run(`() => !!document.querySelector('.pkg-dialog')`)), 'the package dialog closed');

  // Back to the long show for the last step.
  await click(`//*[@data-testid='slideshow-menu']`, 'the slideshow menu');
  await click(`//*[@role='menu']//*[normalize-space(.)='Reportage']`, 'the Reportage slideshow');
  await until(async () => (await slideshowMenu()) === 'Reportage', 'Reportage open again');
});

/** The web process of this test's window: a descendant of the nubo-album that opened the project. */
function webProcessOfWindow() {
  const cmdline = (pid) => { try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0'); } catch { return []; } };
  const comm = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
  const pids = readdirSync('/proc').filter((p) => /^\d+$/.test(p)).map(Number);
  const app = pids.find((p) => { const a = cmdline(p); return a[0]?.endsWith('nubo-album') && a.includes(project); });
  assert.ok(app, 'the nubo-album process of this window');
  const parentOf = (pid) => { try { return Number(/^\d+ \(.*\) \S (\d+)/s.exec(readFileSync(`/proc/${pid}/stat`, 'utf8'))?.[1]); } catch { return 0; } };
  const under = (pid) => { for (let p = parentOf(pid), n = 0; p > 1 && n < 8; p = parentOf(p), n += 1) if (p === app) return true; return false; };
  const web = pids.filter((p) => comm(p).startsWith('WebKitWebProces') && under(p));
  assert.equal(web.length, 1, `one web process under nubo-album ${app}: ${web}`);
  return web[0];
}

// Last: the window's page is lost in the middle of an export.
test('the web process ends mid-export: the encoder stops, no job folder or file is left', async () => {
  const lost = join(videos, 'lost.mp4');
  await exportTo(lost);
  await until(async () => Number((await progressText())?.split(' / ')[0] ?? 0) >= 20, '20 frames written', 600);
  assert.notDeepEqual(readdirSync(videoJobs), []);
  process.kill(webProcessOfWindow(), 'SIGKILL');
  const log = join(work, 'app.log');
  await until(() => /the video export \S+ was cancelled because its page was lost/.test(readFileSync(log, 'utf8')), 'the export cancelled with its page', 300);
  assert.deepEqual(readdirSync(videoJobs), []);
  assert.equal(runningEncoders(), '');
  assert.ok(!readdirSync(videos).some((name) => name.startsWith('lost')), readdirSync(videos).join(', '));
});
