// The music the slideshow plays and exports: read through the program's own
// staged copy once the user's file is out of reach (its grant lasted one run,
// or the file went away), and the user's file itself while it can be read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stageMusic, stageNewMusic } from '../../src/slideshow/music.js';
import {
  STAGED_MUSIC_KEY, STAGED_MUSIC_MAX, readStagedMusic, rememberStagedMusic, stagedMusicCopy,
} from '../../src/editor-state/staged-music.js';
import { FakeStorage } from '../support/fake-storage.js';

const CACHE = '/home/u/.cache/com.nubo.album/slideshow-audio';

/**
 * A backend run: `granted` paths may be staged, copies in the cache always;
 * `files` holds what exists (user files and copies). A new run keeps the
 * files but not the grants.
 */
function backendRun({ granted = [], files }) {
  const calls = [];
  const invoke = async (command, { path }) => {
    calls.push(path);
    assert.equal(command, 'slideshow_stage_audio');
    const fail = (code, message) => { throw Object.assign(new Error(message), { code }); };
    if (!files.has(path)) fail('not_found', `Cannot resolve ${path}: No such file or directory`);
    if (path.startsWith(`${CACHE}/`)) return { path };
    if (!granted.includes(path)) fail('path_rejected', `Path has not been granted by the user: ${path}`);
    if (files.get(path) === 'huge') fail('file_too_large', `Audio file is larger than 500 MB: ${path}`);
    const copy = `${CACHE}/${files.get(path)}.mp3`;
    files.set(copy, 'copy');
    return { path: copy };
  };
  return { invoke, calls };
}

test('a picked song plays and exports from its copy after a restart, and while its file is gone', async () => {
  const storage = new FakeStorage();
  const song = '/home/u/Music/First Dance.mp3';
  const files = new Map([[song, 'aa11']]);
  const first = backendRun({ granted: [song], files });
  assert.equal(await stageMusic(song, { invoke: first.invoke, storage }), `${CACHE}/aa11.mp3`);
  assert.deepEqual(Object.fromEntries(readStagedMusic(storage)), { [song]: `${CACHE}/aa11.mp3` });

  // The next run: no grant; the copy is staged again (which renews it) and read.
  const next = backendRun({ files });
  assert.equal(await stageMusic(song, { invoke: next.invoke, storage }), `${CACHE}/aa11.mp3`);
  assert.deepEqual(next.calls, [song, `${CACHE}/aa11.mp3`]);
  // The user's file gone: its copy still plays.
  files.delete(song);
  assert.equal(await stageMusic(song, { invoke: backendRun({ granted: [song], files }).invoke, storage }), `${CACHE}/aa11.mp3`);

  // The copy purged from the cache as well: the user's file's own refusal, and the copy forgotten.
  files.delete(`${CACHE}/aa11.mp3`);
  await assert.rejects(stageMusic(song, { invoke: backendRun({ files }).invoke, storage }), { code: 'not_found', message: new RegExp(`Cannot resolve ${song}`) });
  assert.equal(stagedMusicCopy(song, storage), null);
});

test('refusals that are not about reach are not hidden by a copy; a song nobody staged has none', async () => {
  const storage = new FakeStorage();
  const big = '/home/u/Music/long mix.mp3';
  rememberStagedMusic(big, `${CACHE}/bb22.mp3`, storage);
  const files = new Map([[big, 'huge'], [`${CACHE}/bb22.mp3`, 'copy']]);
  const run = backendRun({ granted: [big], files });
  await assert.rejects(stageMusic(big, { invoke: run.invoke, storage }), { code: 'file_too_large' });
  assert.deepEqual(run.calls, [big]);

  const never = '/home/u/Music/never added.mp3';
  files.set(never, 'cc33');
  await assert.rejects(stageMusic(never, { invoke: backendRun({ files }).invoke, storage }), { code: 'path_rejected', message: `Path has not been granted by the user: ${never}` });
});

test('the remembered copies: damaged storage is read as empty or skipped entry by entry, and the list is bounded', () => {
  const song = '/home/u/Music/a.mp3';
  const cases = [
    ['not JSON', '{"/a.mp3":', {}],
    ['a list', '["/a.mp3"]', {}],
    ['relative, non-text and NUL entries skipped', JSON.stringify({ 'a.mp3': '/c/x.mp3', '/b.mp3': 7, '/c.mp3': 'x.mp3', '/d\u0000.mp3': '/c/d.mp3', [song]: '/c/a.mp3' }), { [song]: '/c/a.mp3' }],
  ];
  for (const [what, text, expected] of cases) {
    assert.deepEqual(Object.fromEntries(readStagedMusic(new FakeStorage({ [STAGED_MUSIC_KEY]: text }))), expected, what);
  }
  const unreadable = new FakeStorage({ [STAGED_MUSIC_KEY]: JSON.stringify({ [song]: '/c/a.mp3' }) });
  unreadable.failReads = true;
  assert.equal(stagedMusicCopy(song, unreadable), null);
  const full = new FakeStorage();
  full.failWrites = true;
  rememberStagedMusic(song, '/c/a.mp3', full); // a full storage costs the copy, never the staging

  // The most recent are kept; staging a remembered song again makes it the most recent.
  const storage = new FakeStorage();
  for (let i = 0; i < STAGED_MUSIC_MAX; i += 1) rememberStagedMusic(`/m/${i}.mp3`, `/c/${i}.mp3`, storage);
  rememberStagedMusic('/m/0.mp3', '/c/0.mp3', storage);
  rememberStagedMusic('/m/0.mp3', '/c/0b.mp3', storage);
  rememberStagedMusic('/m/new.mp3', '/c/new.mp3', storage);
  const kept = readStagedMusic(storage);
  assert.equal(kept.size, STAGED_MUSIC_MAX);
  assert.equal(kept.has('/m/1.mp3'), false);
  assert.deepEqual([...kept.keys()].slice(-2), ['/m/0.mp3', '/m/new.mp3']);
  assert.equal(kept.get('/m/0.mp3'), '/c/0b.mp3');
});

test('picked music joins the show only once staged: a file that cannot be decoded is refused by its name, the rest is added', async () => {
  const staged = [];
  const stage = async (path) => {
    staged.push(path);
    if (path.endsWith('Speech.mp3')) throw Object.assign(new Error(`Audio file cannot be decoded: ${path}: it has no audio track`), { code: 'decode_failed' });
    return `/cache/slideshow-audio/${staged.length}.mp3`;
  };
  const { added, refused } = await stageNewMusic(['/home/mai/Nhạc/First Dance.mp3', '/home/mai/Nhạc/Speech.mp3', '/home/mai/Nhạc/Waltz.flac'], stage);
  assert.deepEqual(added, [{ path: '/home/mai/Nhạc/First Dance.mp3', name: 'First Dance' }, { path: '/home/mai/Nhạc/Waltz.flac', name: 'Waltz' }]);
  assert.deepEqual(refused.map((r) => [r.path, r.name, r.error.code]), [['/home/mai/Nhạc/Speech.mp3', 'Speech', 'decode_failed']]);
  assert.equal(staged.length, 3);
});
