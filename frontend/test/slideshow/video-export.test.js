import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  runVideoExport, videoAudioItems, defaultVideoName, withMp4Extension, nativeVideoPort, VideoExportCancelled, EmptySlideshowError,
  MusicUnreadableError,
} from '../../src/slideshow/video-export.js';
import { decodeExportHeader } from '../../src/invoke-core/bridge.js';

const clip = (id, durationMs) => ({ id, durationMs, transition: { type: 'dissolve', durationMs: 800 }, texts: [] });
const show = (extra = {}) => ({ id: 's', name: 'Tiệc cưới', format: 'landscape', fps: 30, clips: [clip('a', 3500), clip('b', 3500), clip('c', 3500)], music: [], ...extra });
const music = (id, extra = {}) => ({ id, path: `/m/${id}.mp3`, name: id, startMs: 0, trimStartMs: 0, durationMs: null, volume: 0.8, fadeInMs: 500, fadeOutMs: 1500, ...extra });

/** A backend that records every call; `failAt` makes one frame write fail. */
function fakePort({ failAt = -1, failCode = 'io', onFrame = () => {} } = {}) {
  const calls = [];
  let listener = null;
  return {
    calls,
    emit: (p) => listener?.(p),
    async begin(request) { calls.push(['begin', request]); return { jobId: 'job-1' }; },
    async writeFrame(meta, bytes) {
      calls.push(['frame', meta.frameIndex, bytes.length]);
      onFrame(meta.frameIndex);
      if (meta.frameIndex === failAt) throw Object.assign(new Error('disk full'), { code: failCode });
      return { framesWritten: meta.frameIndex + 1, totalFrames: 267 };
    },
    async finish(jobId) { calls.push(['finish', jobId]); return { path: '/out/a.mp4', durationMs: 8900, sizeBytes: 1048576, videoCodec: 'h264', audioCodec: null }; },
    async cancel(jobId) { calls.push(['cancel', jobId]); return true; },
    onProgress(fn) { listener = fn; return () => { listener = null; calls.push(['unsubscribe']); }; },
  };
}
const fakeEncoder = () => {
  const seen = { started: null, times: [], disposed: 0 };
  return {
    seen,
    start(id) { seen.started = id; },
    async encode(i, t) { seen.times.push(t); return new Uint8Array([0xff, 0xd8, i & 0xff]); },
    async dispose() { seen.disposed += 1; },
  };
};
const quiet = { warn() {}, error() {} };

test('export run: request, 267 frames at their times, progress, finish', async () => {
  const port = fakePort();
  const encoder = fakeEncoder();
  const progress = [];
  const result = await runVideoExport({ timeline: show({ music: [music('song')] }), outputPath: '/out/a.mp4', port, encoder, onProgress: (p) => progress.push(p), log: quiet });
  assert.equal(result.path, '/out/a.mp4');
  const [, request] = port.calls[0];
  assert.deepEqual(request, {
    outputPath: '/out/a.mp4', widthPx: 1920, heightPx: 1080, fps: 30, totalFrames: 267,
    audio: [{ path: '/m/song.mp3', startMs: 0, trimStartMs: 0, durationMs: null, volume: 0.8, fadeInMs: 500, fadeOutMs: 1500 }],
  });
  assert.equal(encoder.seen.started, 'job-1');
  assert.equal(encoder.seen.times.length, 267);
  assert.equal(Math.round(encoder.seen.times[266] * 100) / 100, 8866.67);
  assert.deepEqual(port.calls.filter((c) => c[0] === 'frame').map((c) => c[1]), Array.from({ length: 267 }, (_, i) => i));
  assert.deepEqual(progress[0], { phase: 'preparing', framesWritten: 0, totalFrames: 267 });
  assert.deepEqual(progress.at(-1), { phase: 'finalizing', framesWritten: 267, totalFrames: 267 });
  assert.deepEqual(port.calls.slice(-2), [['finish', 'job-1'], ['unsubscribe']]);
  assert.equal(encoder.seen.disposed, 1);
});

test('export run: cancelling during encoding cancels the job exactly once', async () => {
  const controller = new AbortController();
  const port = fakePort({ onFrame: (i) => { if (i === 40) controller.abort(); } });
  const encoder = fakeEncoder();
  await assert.rejects(runVideoExport({ timeline: show(), outputPath: '/out/a.mp4', port, encoder, signal: controller.signal, log: quiet }), VideoExportCancelled);
  assert.deepEqual(port.calls.filter((c) => c[0] === 'cancel'), [['cancel', 'job-1']]);
  assert.ok(!port.calls.some((c) => c[0] === 'finish'));
  assert.ok(port.calls.filter((c) => c[0] === 'frame').length <= 42);
  assert.equal(encoder.seen.disposed, 1);
});

test('export run: failures, refusals and the backend\'s own cancellation', async () => {
  // A failed frame write cancels the job (so no partial file replaces one) and passes the error on.
  const failing = fakePort({ failAt: 5 });
  await assert.rejects(runVideoExport({ timeline: show(), outputPath: '/o.mp4', port: failing, encoder: fakeEncoder(), log: quiet }), /disk full/);
  assert.deepEqual(failing.calls.filter((c) => c[0] === 'cancel'), [['cancel', 'job-1']]);
  // A backend error coded "cancelled" ends as a cancellation.
  const gone = fakePort({ failAt: 3, failCode: 'cancelled' });
  await assert.rejects(runVideoExport({ timeline: show(), outputPath: '/o.mp4', port: gone, encoder: fakeEncoder(), log: quiet }), VideoExportCancelled);
  // No clips: nothing begins.
  const empty = fakePort();
  await assert.rejects(runVideoExport({ timeline: show({ clips: [] }), outputPath: '/o.mp4', port: empty, encoder: fakeEncoder(), log: quiet }), EmptySlideshowError);
  assert.deepEqual(empty.calls, []);
  // Progress events of another job or shape are not used.
  const port = fakePort({ onFrame: (i) => {
    if (i === 0) {
      port.emit({ jobId: 'other', phase: 'encoding', framesWritten: 999, totalFrames: 267 });
      port.emit({ jobId: 'job-1', phase: 'weird' });
      port.emit({ jobId: 'job-1', phase: 'encoding', framesWritten: 1, totalFrames: 267 });
    }
  } });
  const progress = [];
  const warnings = [];
  await runVideoExport({ timeline: show(), outputPath: '/o.mp4', port, encoder: fakeEncoder(), onProgress: (p) => progress.push(p), log: { warn: (m) => warnings.push(m), error() {} } });
  assert.ok(!progress.some((p) => p.framesWritten === 999));
  assert.deepEqual(warnings, ['Ignoring a malformed video-export:progress event']);
});

test('export run: the next frame is drawn while one frame travels; never two writes at once, always in order', async () => {
  // Writes answer only when released: the run must draw frame i + 1 meanwhile,
  // must not start write i + 1 before write i answered, and must not finish early.
  const events = [];
  let open = 0;
  let widest = 0;
  const answers = [];
  const port = fakePort();
  port.writeFrame = (meta) => {
    events.push(`write ${meta.frameIndex}`);
    open += 1;
    widest = Math.max(widest, open);
    return new Promise((resolve) => answers.push(() => { open -= 1; resolve({ framesWritten: meta.frameIndex + 1, totalFrames: 267 }); }));
  };
  const encoder = fakeEncoder();
  const encode = encoder.encode;
  encoder.encode = (i, t) => { events.push(`draw ${i}`); return encode(i, t); };
  const progress = [];
  const run = runVideoExport({ timeline: show(), outputPath: '/o.mp4', port, encoder, onProgress: (p) => progress.push(p), log: quiet });
  const tick = () => new Promise((r) => setTimeout(r, 0));
  for (let answered = 0; answered < 267; answered += 1) {
    while (answers.length === answered) await tick();
    if (answered === 0) {
      await tick();
      assert.deepEqual([...events].sort(), ['draw 0', 'draw 1', 'write 0'], 'frame 1 is drawn while frame 0 travels, and waits for its answer');
      assert.equal(events[0], 'draw 0');
    }
    answers[answered]();
  }
  assert.deepEqual((await run).path, '/out/a.mp4');
  assert.deepEqual(port.calls.at(-2), ['finish', 'job-1']);
  assert.equal(widest, 1);
  assert.deepEqual(events.filter((e) => e.startsWith('write')), Array.from({ length: 267 }, (_, i) => `write ${i}`));
  const written = progress.filter((p) => p.phase === 'encoding').map((p) => p.framesWritten);
  assert.deepEqual(written, Array.from({ length: 267 }, (_, i) => i + 1), 'progress for every answered frame, the last one before finalizing');
  assert.deepEqual(progress.at(-1), { phase: 'finalizing', framesWritten: 267, totalFrames: 267 });
});

test('export run: a frame that fails to draw while another travels waits for its answer, then cancels the job once', async () => {
  let release;
  const port = fakePort();
  const write = port.writeFrame;
  port.writeFrame = async (meta, bytes) => {
    if (meta.frameIndex === 9) await new Promise((r) => { release = r; });
    return write(meta, bytes);
  };
  const encoder = fakeEncoder();
  const encode = encoder.encode;
  encoder.encode = async (i, t) => {
    if (i === 10) {
      setTimeout(() => release(), 5);
      throw new Error('Photo could not be loaded: a.jpg');
    }
    return encode(i, t);
  };
  await assert.rejects(runVideoExport({ timeline: show(), outputPath: '/o.mp4', port, encoder, log: quiet }), /a\.jpg/);
  const tail = port.calls.filter((c) => c[0] !== 'unsubscribe').slice(-2);
  assert.deepEqual(tail, [['frame', 9, 3], ['cancel', 'job-1']], 'frame 9 answered before the job is cancelled');
  assert.equal(port.calls.filter((c) => c[0] === 'cancel').length, 1);
  assert.equal(encoder.seen.disposed, 1);
});

describe('export run with frames encoded off the page', () => {
  /**
   * An encoder whose `draw` hands back each frame's bytes as a promise that the
   * test settles, like a pool of JPEG workers answering in any order.
   */
  const pipelinedEncoder = (framesInFlight = 4) => {
    const seen = { drawn: [], disposed: 0, encodes: new Map() };
    return {
      seen,
      framesInFlight,
      async start() {},
      async draw(i) {
        seen.drawn.push(i);
        let settle;
        const bytes = new Promise((resolve, reject) => { settle = { resolve: () => resolve(new Uint8Array([0xff, 0xd8, i & 0xff])), reject }; });
        seen.encodes.set(i, settle);
        return { bytes };
      },
      async dispose() { seen.disposed += 1; },
    };
  };
  const tick = () => new Promise((r) => setTimeout(r, 0));
  const settleAll = async (encoder, order) => {
    for (const i of order) encoder.seen.encodes.get(i)?.resolve();
    await tick();
  };

  test('frames answered out of order are written in order, one at a time, with at most four drawn and unanswered', async () => {
    const port = fakePort();
    let open = 0;
    let widest = 0;
    let ahead = 0;
    const write = port.writeFrame;
    const encoder = pipelinedEncoder();
    port.writeFrame = async (meta, bytes) => {
      open += 1;
      widest = Math.max(widest, open);
      await tick();
      open -= 1;
      return write(meta, bytes);
    };
    const run = runVideoExport({ timeline: show(), outputPath: '/o.mp4', port, encoder, log: quiet });
    const written = () => port.calls.filter((c) => c[0] === 'frame').length;
    while (encoder.seen.drawn.length < 267 || written() < 267) {
      await tick();
      ahead = Math.max(ahead, encoder.seen.drawn.length - written());
      // The workers answer the newest frames first.
      const waiting = [...encoder.seen.encodes.keys()].sort((a, b) => b - a);
      await settleAll(encoder, waiting);
      for (const i of waiting) encoder.seen.encodes.delete(i);
    }
    assert.equal((await run).path, '/out/a.mp4');
    assert.deepEqual(port.calls.filter((c) => c[0] === 'frame').map((c) => c[1]), Array.from({ length: 267 }, (_, i) => i));
    assert.equal(widest, 1, 'never two writes at once');
    assert.equal(ahead, 4, 'the page draws ahead of the writes, by four frames at most');
    assert.equal(encoder.seen.disposed, 1);
  });

  test('the page stops drawing while four frames wait for their bytes', async () => {
    const port = fakePort();
    const encoder = pipelinedEncoder();
    const run = runVideoExport({ timeline: show(), outputPath: '/o.mp4', port, encoder, log: quiet });
    for (let k = 0; k < 5; k += 1) await tick();
    assert.deepEqual(encoder.seen.drawn, [0, 1, 2, 3]);
    assert.equal(port.calls.filter((c) => c[0] === 'frame').length, 0, 'frame 0 is not written before its bytes are there');
    encoder.seen.encodes.get(2).resolve();
    await tick();
    assert.deepEqual(encoder.seen.drawn, [0, 1, 2, 3], 'a later frame\'s bytes do not let frame 0 through');
    encoder.seen.encodes.get(0).resolve();
    await tick();
    assert.deepEqual(encoder.seen.drawn, [0, 1, 2, 3, 4]);
    assert.deepEqual(port.calls.filter((c) => c[0] === 'frame').map((c) => c[1]), [0]);
    // Let the rest through.
    for (let i = 1; i < 267; i += 1) {
      while (!encoder.seen.encodes.has(i)) await tick();
      encoder.seen.encodes.get(i).resolve();
    }
    assert.equal((await run).path, '/out/a.mp4');
  });

  test('cancelling mid-pipeline writes nothing more, cancels once and disposes once', async () => {
    const controller = new AbortController();
    const port = fakePort();
    const encoder = pipelinedEncoder();
    const run = runVideoExport({ timeline: show(), outputPath: '/o.mp4', port, encoder, signal: controller.signal, log: quiet });
    for (let i = 0; i < 20; i += 1) {
      while (!encoder.seen.encodes.has(i)) await tick();
      encoder.seen.encodes.get(i).resolve();
    }
    while (port.calls.filter((c) => c[0] === 'frame').length < 20) await tick();
    // Frames 20..23 are drawn and still being encoded.
    assert.deepEqual(encoder.seen.drawn.slice(-4), [20, 21, 22, 23]);
    controller.abort();
    const outcome = assert.rejects(run, VideoExportCancelled);
    await settleAll(encoder, [20, 21, 22, 23]);
    await outcome;
    assert.equal(port.calls.filter((c) => c[0] === 'frame').length, 20, 'no frame written after the abort');
    assert.deepEqual(port.calls.filter((c) => c[0] === 'cancel'), [['cancel', 'job-1']]);
    assert.ok(!port.calls.some((c) => c[0] === 'finish'));
    assert.equal(encoder.seen.drawn.length, 24, 'nothing drawn after the abort');
    assert.equal(encoder.seen.disposed, 1);
  });

  test('a frame that cannot be encoded fails the export: earlier frames written, none after, the job cancelled once', async () => {
    const port = fakePort();
    const encoder = pipelinedEncoder();
    const errors = [];
    const run = runVideoExport({ timeline: show(), outputPath: '/o.mp4', port, encoder, log: { warn() {}, error: (m) => errors.push(m) } });
    for (let i = 0; i < 6; i += 1) {
      while (!encoder.seen.encodes.has(i)) await tick();
      encoder.seen.encodes.get(i).resolve();
    }
    while (!encoder.seen.encodes.has(9)) await tick();
    encoder.seen.encodes.get(7).resolve(); // a later frame is ready, the failed one never is
    encoder.seen.encodes.get(6).reject(new Error('The frame could not be encoded as JPEG (1920×1080)'));
    await assert.rejects(run, /could not be encoded as JPEG \(1920×1080\)/);
    assert.deepEqual(port.calls.filter((c) => c[0] === 'frame').map((c) => c[1]), [0, 1, 2, 3, 4, 5]);
    assert.deepEqual(port.calls.filter((c) => c[0] === 'cancel'), [['cancel', 'job-1']]);
    assert.ok(encoder.seen.drawn.length <= 10);
    assert.equal(encoder.seen.disposed, 1);
    assert.deepEqual(errors, []);
  });
});

test('audio items: only music heard within the show, whole milliseconds', () => {
  const items = videoAudioItems(show({
    music: [
      music('ok', { startMs: 1000.4, fadeInMs: 250.6 }),
      music('silent', { volume: 0 }),
      music('late', { startMs: 8900 }),
      music('zero', { durationMs: 0.4 }),
      music('short', { durationMs: 1200.2 }),
    ],
  }), 8900);
  assert.deepEqual(items.map((i) => [i.path, i.startMs, i.fadeInMs, i.durationMs]), [['/m/ok.mp3', 1000, 251, null], ['/m/short.mp3', 0, 500, 1200]]);
});

test('music: the export sends the files the program staged, each staged once; music it cannot read is named and nothing starts', async () => {
  const staged = [];
  const stageMusic = async (path) => {
    staged.push(path);
    if (path === '/m/gone.mp3') throw Object.assign(new Error(`Path has not been granted by the user: ${path}`), { code: 'path_rejected' });
    return `/cache/slideshow-audio/${path.split('/').pop()}`;
  };
  const port = fakePort();
  const two = show({ music: [music('song'), music('again', { path: '/m/song.mp3', startMs: 4000 }), music('muted', { volume: 0 })] });
  await runVideoExport({ timeline: two, outputPath: '/o.mp4', port, encoder: fakeEncoder(), log: quiet, stageMusic });
  assert.deepEqual(port.calls[0][1].audio.map((a) => [a.path, a.startMs]), [['/cache/slideshow-audio/song.mp3', 0], ['/cache/slideshow-audio/song.mp3', 4000]]);
  assert.deepEqual(staged, ['/m/song.mp3']);

  const refused = fakePort();
  const encoder = fakeEncoder();
  const error = await runVideoExport({
    timeline: show({ music: [music('song'), music('gone', { name: ' First Dance ' })] }), outputPath: '/o.mp4', port: refused, encoder, log: quiet, stageMusic,
  }).catch((e) => e);
  assert.ok(error instanceof MusicUnreadableError, String(error));
  assert.deepEqual([error.musicName, error.path, error.cause.code], ['First Dance', '/m/gone.mp3', 'path_rejected']);
  assert.deepEqual(refused.calls.filter((c) => c[0] !== 'unsubscribe'), [], 'no job was begun');
  assert.equal(encoder.seen.disposed, 1);

  // In the dialog: the music named in the window's language, the core's words under Details; a
  // refused destination keeps its own sentence.
  const { videoErrorDetail } = await import('../../src/slideshow/video-error.js');
  const { slideTextsFor } = await import('../../src/slideshow/texts.js');
  for (const locale of ['en', 'vi']) {
    const t = slideTextsFor(locale);
    const shown = videoErrorDetail(error, t, locale);
    assert.equal(shown.message, `${t.musicUnreadable('First Dance')} ${t.musicReasons.path_rejected}`);
    assert.equal(shown.details, 'path_rejected: Path has not been granted by the user: /m/gone.mp3');
    const destination = Object.assign(new Error('Path has not been granted by the user: /v/a.mp4'), { code: 'path_rejected' });
    assert.equal(videoErrorDetail(destination, t, locale).message, t.errorTexts.path_rejected);
  }
  assert.match(videoErrorDetail(error, slideTextsFor('en'), 'en').message, /^The music “First Dance” cannot be read\. The app may no longer read its file/);
});

test('music that cannot be decoded, or is empty: named by the music item, whether staging or the begin refuses it, before any frame', async () => {
  const { videoErrorDetail } = await import('../../src/slideshow/video-error.js');
  const { slideTextsFor } = await import('../../src/slideshow/texts.js');
  const undecodable = (path) => Object.assign(new Error(`Audio file cannot be decoded: ${path}: it has no audio track`), { code: 'decode_failed' });
  const empty = (path) => Object.assign(new Error(`Audio file is empty: ${path}`), { code: 'invalid_argument' });
  const copyOf = (path) => `/cache/slideshow-audio/${path === '/m/speech.mp3' ? 'ab12' : 'cd34'}.mp3`;
  const cases = [
    // The staging of the export finds it.
    { stageMusic: async (path) => { if (path === '/m/speech.mp3') throw undecodable(path); return copyOf(path); }, port: fakePort(), code: 'decode_failed' },
    // The begin finds it in the staged copy it was sent.
    { stageMusic: async (path) => copyOf(path), port: Object.assign(fakePort(), { async begin(request) { throw undecodable(request.audio[1].path); } }), code: 'decode_failed' },
    // The begin finds the copy empty: its message ends with the file.
    { stageMusic: async (path) => copyOf(path), port: Object.assign(fakePort(), { async begin(request) { throw empty(request.audio[1].path); } }), code: 'invalid_argument' },
  ];
  for (const { stageMusic, port, code } of cases) {
    const encoder = fakeEncoder();
    const error = await runVideoExport({
      timeline: show({ music: [music('song'), music('speech', { name: 'Lời chúc' })] }), outputPath: '/o.mp4', port, encoder, log: quiet, stageMusic,
    }).catch((e) => e);
    assert.ok(error instanceof MusicUnreadableError, String(error));
    assert.deepEqual([error.musicName, error.path, error.cause.code], ['Lời chúc', '/m/speech.mp3', code]);
    assert.deepEqual(encoder.seen.times, [], 'no frame was drawn');
    assert.equal(port.calls.filter((c) => c[0] === 'frame').length, 0);
    for (const locale of ['en', 'vi']) {
      const t = slideTextsFor(locale);
      assert.equal(videoErrorDetail(error, t, locale).message, `${t.musicUnreadable('Lời chúc')} ${t.musicReasons[code]}`);
    }
  }
  // Another refusal of the begin keeps its own sentence.
  const port = Object.assign(fakePort(), { async begin() { throw Object.assign(new Error('Path has not been granted by the user: /o.mp4'), { code: 'path_rejected' }); } });
  const other = await runVideoExport({ timeline: show({ music: [music('song')] }), outputPath: '/o.mp4', port, encoder: fakeEncoder(), log: quiet, stageMusic: async (p) => copyOf(p) }).catch((e) => e);
  assert.equal(other.code, 'path_rejected');
  assert.ok(!(other instanceof MusicUnreadableError));
});

test('file names: default name and the .mp4 extension', () => {
  assert.equal(defaultVideoName({ name: 'Lan: Minh/Cưới' }, show()), 'Lan- Minh-Cưới.mp4');
  assert.equal(defaultVideoName({ name: '  ' }, show()), 'Slideshow.mp4');
  assert.equal(defaultVideoName({ name: 'Album', slideshow: {}, otherSlideshows: [{}] }, show()), 'Album - Tiệc cưới.mp4');
  for (const [chosen, kept] of [['/v/a', '/v/a.mp4'], ['/v/a.MP4', '/v/a.MP4'], ['/v/a.mp4', '/v/a.mp4'], ['/v/a.mov', '/v/a.mov.mp4']]) {
    assert.equal(withMp4Extension(chosen), kept);
  }
});

test('native port: command names, the frame header and answer checks', async () => {
  const seen = [];
  const invoke = async (command, args) => {
    seen.push([command, args]);
    return { video_export_begin: { jobId: 'j' }, video_export_cancel: 'yes' }[command];
  };
  const invokeRaw = async (command, body, headers) => {
    seen.push([command, decodeExportHeader(headers['nubo-export']), body.length]);
    return { framesWritten: 1, totalFrames: 2 };
  };
  const port = nativeVideoPort({ invoke, invokeRaw, subscribe: () => () => {} });
  assert.deepEqual(await port.begin({ outputPath: '/a.mp4' }), { jobId: 'j' });
  await port.writeFrame({ jobId: 'j', frameIndex: 0 }, new Uint8Array(3));
  assert.deepEqual(seen[1], ['video_export_write_frame', { jobId: 'j', frameIndex: 0 }, 3]);
  await assert.rejects(port.cancel('j'), /Unexpected result from video_export_cancel: "yes"/);
});

describe('drawing warnings in the window\'s words', () => {
  test('each known code has its own sentence in both languages; an unknown code gets the general one, not the raw message', async () => {
    const { slideTextsFor, slideWarningText } = await import('../../src/slideshow/texts.js');
    const { WARNING_MESSAGES } = await import('../../src/slideshow/cache.js');
    for (const locale of ['en', 'vi']) {
      const t = slideTextsFor(locale);
      for (const code of Object.keys(WARNING_MESSAGES)) {
        assert.ok(Object.hasOwn(t.warnings, code), `${locale} has no sentence for ${code}`);
        assert.match(slideWarningText(t, { code, subject: 'IMG_1.jpg', message: 'x' }), code === 'colorGradeUnsupported' ? /./ : /IMG_1\.jpg/);
      }
      const unknown = slideWarningText(t, { code: 'gpuLost', subject: '', message: 'GL_OUT_OF_MEMORY in glTexImage2D' });
      assert.doesNotMatch(unknown, /GL_OUT_OF_MEMORY|gpuLost/);
      assert.equal(unknown, t.warnings.other(''));
    }
    assert.equal(slideWarningText(slideTextsFor('en'), { code: 'toString', subject: 'a' }), 'Part of the slideshow could not be drawn: a');
  });
});
