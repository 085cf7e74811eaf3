// Benchmark of the whole 1080p slideshow export from the real nubo-album
// window (WebKitGTK under Xvfb): twenty photos made into a show with one click
// (slow zooms, 0.9 s dissolves), a built-in song from 2 s, the frames drawn by
// the page, encoded as JPEG and handed to the video encoder. The peer is
// ffmpeg making the same video from the same stills with its own filters
// (zoompan, xfade, afade) at the same x264 preset, profile and bit rate.
// The peer runs before and after ours, so that a change of the machine's load
// during the run weighs on both alike. Both sides are whole processes: the
// peer is one ffmpeg run under GNU time; ours is the window's processes
// (program, web process, video encoder) from the click that starts the
// export to the done state, their CPU read from /proc every 100 ms. Prints one
// JSON object: frames per second of each, CPU seconds per process, the load
// averages, and the ratio of ours to the peer's mean (target: ≥ 1.0).
// Run: taskset -c 2,3 dbus-run-session -- xvfb-run -a -s "-screen 0 2048x1280x24" node bench/slideshow_export.mjs   (after the build)
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Driver, answerFileDialog, resizePage, until } from '../tests/e2e-shell/webdriver.mjs';
import { makeShowPhotos, saveShowAlbum, probe } from '../tests/e2e-slideshow/show.mjs';
import { timedRun } from './lib/processes.mjs';

const root = new URL('..', import.meta.url).pathname;
const bin = process.env.NUBO_ALBUM_BIN ?? join(root, 'build/bin/nubo-album');
const log = (...a) => console.error(...a);

const work = mkdtempSync(join(tmpdir(), 'nubo-bench-slideshow-'));
process.env.HOME = join(work, 'home');
process.env.XDG_CACHE_HOME = join(work, 'cache');
process.env.XDG_DATA_HOME = join(work, 'data');
process.env.XDG_CONFIG_HOME = join(work, 'config');
mkdirSync(process.env.HOME, { recursive: true });

const W = 1920;
const H = 1080;
const FPS = 30;
const BITRATE = Math.min(60e6, Math.max(1e6, Math.round(0.2 * W * H * FPS)));
const SONG = 'morning-vows.mp3';

/** The peer: ffmpeg from the stills, the same timeline (4.5 s, 18 × 3.5 s, 4.5 s; 0.9 s dissolves), song from 2 s. */
function peer(photos, songPath, out) {
  const durations = photos.map((_, i) => (i === 0 || i === photos.length - 1 ? 4.5 : 3.5));
  const X = 0.9;
  const inputs = photos.flatMap((p) => ['-loop', '1', '-framerate', String(FPS), '-t', String(durations[photos.indexOf(p)]), '-i', p.path]);
  const parts = [];
  photos.forEach((_, i) => {
    const n = Math.round(durations[i] * FPS);
    const zoom = i % 2 === 0 ? `1+0.12*on/${n}` : `1.12-0.12*on/${n}`;
    parts.push(`[${i}:v]scale=${W}:-2,crop=${W}:${H},zoompan=z='${zoom}':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=${W}x${H}:fps=${FPS},format=yuv420p[v${i}]`);
  });
  let last = 'v0';
  let offset = 0;
  for (let i = 1; i < photos.length; i += 1) {
    offset += durations[i - 1] - X;
    parts.push(`[${last}][v${i}]xfade=transition=fade:duration=${X}:offset=${offset.toFixed(3)}[x${i}]`);
    last = `x${i}`;
  }
  const total = durations.reduce((a, b) => a + b, 0) - X * (photos.length - 1);
  parts.push(`[${photos.length}:a]atrim=0:${total - 2},asetpts=PTS-STARTPTS,afade=t=in:d=0.5,afade=t=out:st=${(total - 2 - 1.5).toFixed(3)}:d=1.5,adelay=2000:all=1,volume=0.8,aresample=48000,aformat=channel_layouts=stereo[a]`);
  const args = ['-y', '-hide_banner', '-loglevel', 'error', ...inputs, '-i', songPath, '-filter_complex', parts.join(';'),
    '-map', `[${last}]`, '-map', '[a]', '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'veryfast', '-profile:v', 'high', '-b:v', String(BITRATE), '-g', String(2 * FPS),
    '-c:a', 'aac', '-b:a', '192k', '-ar', '48000', '-t', total.toFixed(3), out];
  const run = timedRun(['ffmpeg', ...args]);
  return { ms: run.wallMs, cpuMs: run.cpuMs, total };
}

const TICK_MS = 1000 / 100; // USER_HZ

/**
 * Samples the CPU time of every process under `root` (itself included) until
 * stopped: {stop () → {<process name>: CPU ms since the start}}. A process
 * that ends between two samples loses at most the last 100 ms.
 */
function cpuSampler(root) {
  const seen = new Map(); // pid → {name, first, last}
  const sample = () => {
    const parents = new Map();
    const stats = new Map();
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        const close = stat.lastIndexOf(')');
        const fields = stat.slice(close + 2).split(' ');
        parents.set(Number(entry), Number(fields[1]));
        stats.set(Number(entry), { name: stat.slice(stat.indexOf('(') + 1, close), ticks: Number(fields[11]) + Number(fields[12]) });
      } catch {
        // gone meanwhile
      }
    }
    const tree = [root];
    for (let i = 0; i < tree.length; i += 1) for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
    for (const pid of tree) {
      const s = stats.get(pid);
      if (!s) continue;
      const known = seen.get(pid);
      if (known) known.last = s.ticks;
      else seen.set(pid, { name: s.name, first: started ? 0 : s.ticks, last: s.ticks });
    }
  };
  let started = false;
  sample();
  started = true;
  const timer = setInterval(sample, 100);
  return {
    stop() {
      clearInterval(timer);
      sample();
      const out = {};
      for (const { name, first, last } of seen.values()) out[name] = (out[name] ?? 0) + (last - first) * TICK_MS;
      for (const name of Object.keys(out)) if (out[name] < 50) delete out[name];
      return out;
    },
  };
}

// `--peer-only`: the peer alone, with a generated tone for the song (checks the filters).
if (process.argv[2] === '--peer-only') {
  try {
    const photos = makeShowPhotos(join(work, 'photos'), join(work, 'proxies'), 20);
    const tone = join(work, 'tone.mp3');
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=66', '-ac', '2', tone]);
    const r = peer(photos, tone, join(work, 'peer.mp4'));
    const frames = Number(probe(join(work, 'peer.mp4')).video.nb_read_frames);
    console.log(JSON.stringify({ peer: { frames, ms: Math.round(r.ms), cpuMs: Math.round(r.cpuMs), framesPerSecond: frames / (r.ms / 1000), seconds: r.total } }));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  process.exit(0);
}

// The work folder (with the driver's log, which holds nubo-album's standard
// error) stays after a failed run, or always with NUBO_BENCH_KEEP=1.
let keep = process.env.NUBO_BENCH_KEEP === '1';
let session;
const driver = await Driver.start(join(work, 'driver.log'));
try {
  const cache = join(process.env.XDG_CACHE_HOME, 'com.nubo.album');
  const photos = makeShowPhotos(join(process.env.HOME, 'Pictures'), join(cache, 'proxies'), 20);
  const albums = join(process.env.HOME, 'Albums');
  const project = join(albums, 'Bench.nubo');
  saveShowAlbum(bin, project, photos);
  const songPath = execFileSync('find', [join(root, 'build'), '-name', SONG, '-path', '*music*'], { encoding: 'utf8' }).trim().split('\n')[0];
  if (!songPath) throw new Error(`${SONG} is not in the build`);
  const peerOut = join(work, 'peer.mp4');
  const peerRuns = [peer(photos, songPath, peerOut)];
  const peerFrames = Number(probe(peerOut).video.nb_read_frames);
  log(`peer: ${peerFrames} frames in ${Math.round(peerRuns[0].ms)} ms`);
  const loads = [loadavg()[0]];

  session = await driver.newSession(bin, ['--automation', project]);
  const run = (fn, ...args) => session.run(fn, ...args);
  await until(() => run(`() => !!document.querySelector('.shell-root')`), 'the editor');
  await run(`() => { localStorage.setItem('fc.locale', 'en'); window.dispatchEvent(new CustomEvent('nubo-preference-changed', { detail: 'fc.locale' })); return true; }`);
  await resizePage(session, 1600, 1000);
  const click = async (xpath) => {
    const found = await until(async () => {
      const list = await session.request('POST', '/elements', { using: 'xpath', value: xpath });
      return list.length ? list[0] : null;
    }, xpath, 150);
    await session.request('POST', `/element/${Object.values(found)[0]}/click`, {});
  };
  await click(`//div[@role='radiogroup']//button[@role='radio'][normalize-space(.)='Slide' or @aria-label='Slide']`);
  await click(`//button[normalize-space(.)='Add 20 photos']`);
  await click(`//button[@role='tab'][@aria-label='Music' or normalize-space(.)='Music']`);
  await click(`//button[@aria-label='Add “Lời Hẹn Ban Mai” to the timeline']`);
  await until(async () => (await run(`() => document.querySelectorAll('[data-music-id]').length`)) === 1, 'the song on the timeline');
  await click(`//div[contains(@class,'slide-transport')]//button[normalize-space(.)='Export MP4 video']`);
  await click(`//*[@data-testid='video-start']`);
  const out = join(process.env.HOME, 'bench.mp4');
  await answerFileDialog('Export MP4 video', out);
  const t1 = performance.now();
  const sampler = cpuSampler(driver.proc.pid);
  await until(() => run(`() => document.querySelector('[data-testid="video-done"], [data-testid="video-failed"]')?.dataset.testid ?? null`), 'the export to end', 6000);
  const oursMs = performance.now() - t1;
  const oursCpu = sampler.stop();
  const failed = await run(`() => document.querySelector('[data-testid="video-failed"]')?.textContent ?? null`);
  if (failed) throw new Error(failed);
  const frames = Number(probe(out).video.nb_read_frames);
  log(`nubo: ${frames} frames in ${Math.round(oursMs)} ms`);
  loads.push(loadavg()[0]);
  peerRuns.push(peer(photos, songPath, peerOut));
  log(`peer again: ${Math.round(peerRuns[1].ms)} ms`);
  loads.push(loadavg()[0]);
  const peerMs = (peerRuns[0].ms + peerRuns[1].ms) / 2;
  const result = {
    video: `${W}×${H} at ${FPS} fps, x264 veryfast High ${BITRATE} b/s, AAC 48 kHz`,
    peer: {
      tool: 'ffmpeg (zoompan, xfade, afade) from the stills', frames: peerFrames, ms: peerRuns.map((r) => Math.round(r.ms)),
      cpuMs: peerRuns.map((r) => Math.round(r.cpuMs)), framesPerSecond: peerFrames / (peerMs / 1000),
    },
    nubo: {
      frames, ms: Math.round(oursMs), framesPerSecond: frames / (oursMs / 1000),
      cpuMs: Object.fromEntries(Object.entries(oursCpu).map(([k, v]) => [k, Math.round(v)])),
      cpuMsTotal: Math.round(Object.values(oursCpu).reduce((a, b) => a + b, 0)),
    },
    loadAverage: { before: loads[0], afterOurs: loads[1], afterPeer: loads[2] },
    cores: Number(execFileSync('nproc', { encoding: 'utf8' }).trim()),
  };
  result.ratio = result.nubo.framesPerSecond / result.peer.framesPerSecond;
  result.withinTarget = result.ratio >= 1;
  console.log(JSON.stringify(result));
} catch (error) {
  keep = true;
  throw error;
} finally {
  await session?.close().catch(() => {});
  driver.stop();
  if (keep) log(`work folder kept: ${work}`);
  else rmSync(work, { recursive: true, force: true });
}
