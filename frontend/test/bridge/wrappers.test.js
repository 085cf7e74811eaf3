import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  pickOpenPaths,
  pickSavePath,
  takePendingOpenFiles,
  getAppPaths,
  projectStageGenerated,
  setMenuLocale,
  setRecentMenu,
  confirmQuit,
  secureStoreSet,
  secureStoreHas,
  secureStoreDelete,
  checkSecret,
  expectBinary,
  expectFontBytes,
  defaultProjectFileName,
  withProjectExtension,
  chooseProjectToOpen,
  chooseProjectSavePath,
  chooseExportFolder,
  openFiles,
  drainPendingOpenFiles,
  openFilesPayloadPaths,
} from '../../src/invoke-core/index.js';
import {
  aiBridgePair,
  aiBridgePairing,
  aiBridgeUnpair,
  aiBridgeStatus,
  aiBridgeJobStart,
  aiBridgeJobPoll,
  aiBridgeJobCancel,
  nativeGeminiGenerate,
} from '../../src/invoke-core/ai/index.js';
import { installFakeNative, removeNative, CommandFailure } from '../support/fake-native.js';

let fake = null;
afterEach(() => {
  fake?.restore();
  fake = null;
  removeNative();
});

async function failure(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('expected a failure');
}

const paths = {
  cacheDir: '/c', dataDir: '/d', proxyDir: '/c/proxies', thumbDir: '/c/thumbs', cutoutDir: '/c/cutouts',
  psdExtractDir: '/c/psd-extract', projectThumbnailDir: '/d/project-thumbnails',
  exportSourceDir: '/c/export-sources', customFontDir: '/d/fonts',
};
const sha = 'a'.repeat(64);

// [name, command, answer, run, expected message]
const contract = [
  ['pick_open_paths with a number in the list', 'pick_open_paths', ['/a', 1], () => pickOpenPaths({ kind: 'photoFiles' }), 'pick_open_paths response is not a string array'],
  ['pick_open_paths with an object', 'pick_open_paths', {}, () => pickOpenPaths({ kind: 'photoFiles' }), 'pick_open_paths response is not a string array'],
  ['pick_save_path answering 7', 'pick_save_path', 7, () => pickSavePath({ kind: 'projectFile' }), 'pick_save_path response is not a string or null'],
  ['take_pending_open_files not a list', 'take_pending_open_files', { paths: [] }, () => takePendingOpenFiles(), 'Unexpected result from take_pending_open_files: {"paths":[]}'],
  ['take_pending_open_files with a relative path', 'take_pending_open_files', ['a.nubo'], () => takePendingOpenFiles(), 'Unexpected result from take_pending_open_files: ["a.nubo"]'],
  ['get_app_paths missing a folder', 'get_app_paths', { ...paths, customFontDir: undefined }, () => getAppPaths(), `Unexpected result from get_app_paths: ${JSON.stringify({ ...paths, customFontDir: undefined })}`],
  ['get_app_paths with a relative folder', 'get_app_paths', { ...paths, thumbDir: 'thumbs' }, () => getAppPaths(), `Unexpected result from get_app_paths: ${JSON.stringify({ ...paths, thumbDir: 'thumbs' })}`],
  ['project_stage_generated upper-case hash', 'project_stage_generated', { path: '/g/x.png', sha256: 'A'.repeat(64), byteLength: 3 }, () => projectStageGenerated(new Uint8Array(3), 'png'), `Unexpected result from project_stage_generated: ${JSON.stringify({ path: '/g/x.png', sha256: 'A'.repeat(64), byteLength: 3 })}`],
  ['project_stage_generated relative path', 'project_stage_generated', { path: 'x.png', sha256: sha, byteLength: 3 }, () => projectStageGenerated(new Uint8Array(3), 'png'), `Unexpected result from project_stage_generated: ${JSON.stringify({ path: 'x.png', sha256: sha, byteLength: 3 })}`],
  ['project_stage_generated 63-digit hash', 'project_stage_generated', { path: '/x.png', sha256: sha.slice(1), byteLength: 3 }, () => projectStageGenerated(new Uint8Array(3), 'png'), `Unexpected result from project_stage_generated: ${JSON.stringify({ path: '/x.png', sha256: sha.slice(1), byteLength: 3 })}`],
  ['secure_store_set answering true', 'secure_store_set', true, () => secureStoreSet('geminiApiKey', 'k'), 'secure_store_set: response is not null'],
  ['secure_store_has answering "yes"', 'secure_store_has', 'yes', () => secureStoreHas('geminiApiKey'), 'secure_store_has: response is not a boolean'],
  ['secure_store_delete answering null', 'secure_store_delete', null, () => secureStoreDelete('geminiApiKey'), 'secure_store_delete: response is not a boolean'],
  ['ai_bridge_pair not an object', 'ai_bridge_pair', [], () => aiBridgePair('https://b', '123456'), 'ai_bridge_pair: response is not an object'],
  ['ai_bridge_pair paired as text', 'ai_bridge_pair', { paired: 'yes', status: 200, baseUrl: 'https://b' }, () => aiBridgePair('https://b', '123456'), 'ai_bridge_pair: paired is not a boolean'],
  ['ai_bridge_pair status as text', 'ai_bridge_pair', { paired: true, status: '200', baseUrl: 'https://b' }, () => aiBridgePair('https://b', '123456'), 'ai_bridge_pair: status is not a number'],
  ['ai_bridge_pair no baseUrl', 'ai_bridge_pair', { paired: true, status: 200 }, () => aiBridgePair('https://b', '123456'), 'ai_bridge_pair: baseUrl is not a string'],
  ['ai_bridge_pairing a list', 'ai_bridge_pairing', [], () => aiBridgePairing(), 'ai_bridge_pairing: response is not an object or null'],
  ['ai_bridge_pairing without baseUrl', 'ai_bridge_pairing', {}, () => aiBridgePairing(), 'ai_bridge_pairing: baseUrl is not a string'],
  ['ai_bridge_unpair answering 1', 'ai_bridge_unpair', 1, () => aiBridgeUnpair(), 'ai_bridge_unpair: response is not a boolean'],
  ['ai_bridge_status fractional status', 'ai_bridge_status', { status: 200.5, body: '' }, () => aiBridgeStatus(), 'ai_bridge_status: status is not an integer'],
  ['ai_bridge_job_start body not text', 'ai_bridge_job_start', { status: 200, body: {} }, () => aiBridgeJobStart({ kind: 'layout', engine: 'auto', prompt: 'p' }), 'ai_bridge_job_start: body is not a string'],
  ['ai_bridge_job_poll not an object', 'ai_bridge_job_poll', 'x', () => aiBridgeJobPoll('j1'), 'ai_bridge_job_poll: response is not an object'],
  ['ai_bridge_job_cancel missing status', 'ai_bridge_job_cancel', { body: '' }, () => aiBridgeJobCancel('j1'), 'ai_bridge_job_cancel: status is not an integer'],
  ['ai_gemini_generate not an object', 'ai_gemini_generate', null, () => nativeGeminiGenerate({}), 'ai_gemini_generate: response is not an object'],
  ['ai_gemini_generate status as text', 'ai_gemini_generate', { status: '200', body: '' }, () => nativeGeminiGenerate({}), 'ai_gemini_generate: status is not an integer'],
  ['ai_gemini_generate body as object', 'ai_gemini_generate', { status: 200, body: {} }, () => nativeGeminiGenerate({}), 'ai_gemini_generate: body is not a string'],
];

describe('answer validators: every contract message', () => {
  for (const [name, command, answer, run, message] of contract) {
    test(name, async () => {
      fake = installFakeNative({ [command]: () => answer });
      const error = await failure(run());
      assert.equal(error.name, 'NativeError');
      assert.equal(error.code, 'contract_violation');
      assert.equal(error.command, command);
      assert.equal(error.message, message);
    });
  }
});

describe('answer validators: good answers', () => {
  test('pick_save_path null is no path; wrappers send only fields with a value', async () => {
    fake = installFakeNative({ pick_save_path: () => null, pick_open_paths: () => ['/a.jpg'] });
    assert.equal(await pickSavePath({ kind: 'videoMp4', defaultName: undefined, title: 'Lưu' }), null);
    assert.deepEqual(fake.log[0].args, { request: { kind: 'videoMp4', title: 'Lưu' } });
    assert.deepEqual(await pickOpenPaths({ kind: 'photoFiles', multiple: true, filterName: null }), ['/a.jpg']);
    assert.deepEqual(fake.log[1].args, { request: { kind: 'photoFiles', multiple: true } });
  });

  test('get_app_paths answers a fresh record of the nine folders', async () => {
    fake = installFakeNative({ get_app_paths: () => ({ ...paths, extra: 'x' }) });
    assert.deepEqual(await getAppPaths(), paths);
  });

  test('project_stage_generated sends the bare extension header', async () => {
    fake = installFakeNative({ project_stage_generated: () => ({ path: '/g/x.png', sha256: sha, byteLength: 3 }) });
    assert.deepEqual(await projectStageGenerated(new Uint8Array(3), 'png'), { path: '/g/x.png', sha256: sha, byteLength: 3 });
    assert.equal(fake.log[0].headers['x-nubo-ext'], 'png');
  });

  test('menu, quit and recent wrappers send their arguments', async () => {
    fake = installFakeNative({ set_menu_locale: () => null, set_recent_menu: () => null, confirm_quit: () => null });
    await setMenuLocale('en');
    await setRecentMenu([{ path: '/p/a.nubo', title: 'A', lastOpenedMs: 5 }]);
    await confirmQuit();
    assert.deepEqual(fake.log.map((e) => [e.command, e.args]), [
      ['set_menu_locale', { locale: 'en' }],
      ['set_recent_menu', { items: [{ path: '/p/a.nubo', title: 'A' }] }],
      ['confirm_quit', {}],
    ]);
  });

  test('binary answers: buffer, byte array or number array', () => {
    assert.deepEqual([...expectBinary('project_read_embedded', new Uint8Array([1, 2]).buffer)], [1, 2]);
    assert.deepEqual([...expectBinary('project_read_embedded', new Uint8Array([3]))], [3]);
    assert.deepEqual([...expectBinary('read_design_file', [0, 255])], [0, 255]);
    assert.equal(
      failureSync(() => expectBinary('read_design_file', 'AAAA')).message,
      'Unexpected result from read_design_file: not binary data',
    );
    assert.equal(
      failureSync(() => expectFontBytes('read_font_file', [0, 256])).message,
      'read_font_file: response is not font bytes',
    );
  });
});

function failureSync(fn) {
  try {
    fn();
  } catch (error) {
    return error;
  }
  assert.fail('expected a failure');
}

describe('project file names and dialogs', () => {
  const names = [
    ['  Cưới Minh & Lan  ', 'Cưới Minh & Lan'],
    ['..Lan: Minh/2026', 'Lan- Minh-2026'],
    ['a\\b\u0007c\u007fd', 'a-b-c-d'],
    ['...', 'Album'],
    ['  . .  ', 'Album'],
    ['. . x', 'x'],
    ['   ', 'Album'],
    ['', 'Album'],
    [`${'x'.repeat(119)} yz`, 'x'.repeat(119)],
    ['.hidden', 'hidden'],
  ];
  for (const [input, expected] of names) {
    test(`default name of ${JSON.stringify(input)}`, () => assert.equal(defaultProjectFileName(input), expected));
  }

  test('only-dots-and-blanks names give "Album"', () => {
    assert.equal(defaultProjectFileName('.. ..'), 'Album');
    assert.equal(defaultProjectFileName('....'), 'Album');
  });

  test('".nubo" is appended unless present in any case', () => {
    assert.equal(withProjectExtension('/p/Album'), '/p/Album.nubo');
    assert.equal(withProjectExtension('/p/Album.NUBO'), '/p/Album.NUBO');
    assert.equal(withProjectExtension('/p/Album.nubo.bak'), '/p/Album.nubo.bak.nubo');
  });

  test('save dialog: default name from the album, extension appended', async () => {
    fake = installFakeNative({ pick_save_path: () => '/home/an/Cưới' });
    assert.equal(await chooseProjectSavePath('..Cưới:2026', 'Lưu dự án'), '/home/an/Cưới.nubo');
    assert.deepEqual(fake.log[0].args, {
      request: { kind: 'projectFile', defaultName: 'Cưới-2026', title: 'Lưu dự án' },
    });
  });

  test('open dialog answers the first path or null', async () => {
    let answer = ['/a.nubo', '/b.nubo'];
    fake = installFakeNative({ pick_open_paths: () => answer });
    assert.equal(await chooseProjectToOpen('Mở'), '/a.nubo');
    answer = [];
    assert.equal(await chooseProjectToOpen('Mở'), null);
  });

  test('outside the desktop app the dialogs fail with their pseudo commands', async () => {
    const open = await failure(chooseProjectToOpen('t'));
    assert.deepEqual([open.command, open.code, open.message], ['dialog_open', 'desktop_only', 'dialog_open is only available in the desktop app']);
    const save = await failure(chooseProjectSavePath('A', 't'));
    assert.deepEqual([save.command, save.code, save.message], ['dialog_save', 'desktop_only', 'dialog_save is only available in the desktop app']);
    const folder = await failure(chooseExportFolder('t'));
    assert.deepEqual([folder.command, folder.code, folder.message], ['dialog_open', 'desktop_only', 'Choosing a folder is only available in the desktop app']);
  });
});

describe('opened files', () => {
  function session(failOn = []) {
    const events = [];
    return {
      events,
      register: async (p) => {
        events.push(['register', p]);
        if (failOn.includes(p)) throw new Error(`cannot ${p}`);
      },
      open: async (p) => events.push(['open', p]),
      openFailed: (error, p) => events.push(['failed', p ?? null, error.message]),
    };
  }

  test('the rest are registered in order, a failure is reported and the loop goes on, then the first opens', async () => {
    const s = session(['/b.nubo']);
    await openFiles(['/a.nubo', '/b.nubo', '/c.nubo'], s);
    assert.deepEqual(s.events, [
      ['register', '/b.nubo'],
      ['failed', '/b.nubo', 'cannot /b.nubo'],
      ['register', '/c.nubo'],
      ['open', '/a.nubo'],
    ]);
  });

  test('an empty list does nothing', async () => {
    const s = session();
    await openFiles([], s);
    assert.deepEqual(s.events, []);
  });

  test('a failed drain is one notice without a path', async () => {
    const s = session();
    await drainPendingOpenFiles(s, async () => {
      throw new Error('queue poisoned');
    });
    assert.deepEqual(s.events, [['failed', null, 'queue poisoned']]);
  });

  test('the default register goes through project_library_register', async () => {
    fake = installFakeNative({ take_pending_open_files: () => ['/a.nubo', '/b.nubo'], project_library_register: ({ path }) => ({ path }) });
    const s = session();
    delete s.register;
    await drainPendingOpenFiles(s);
    assert.deepEqual(fake.log.map((e) => [e.command, e.args]), [
      ['take_pending_open_files', {}],
      ['project_library_register', { path: '/b.nubo' }],
    ]);
    assert.deepEqual(s.events, [['open', '/a.nubo']]);
  });

  test('malformed "app:open-files" payloads give no paths', () => {
    assert.deepEqual(openFilesPayloadPaths({ paths: ['/a.nubo'] }), ['/a.nubo']);
    assert.deepEqual(openFilesPayloadPaths({ paths: '/a.nubo' }), []);
    assert.deepEqual(openFilesPayloadPaths(null), []);
  });
});

describe('secrets', () => {
  const refused = [
    ['empty', '   ', 'The secret is empty'],
    ['a tab inside', 'ab\tcd', 'The secret contains control characters'],
    ['DEL', 'ab\u007f', 'The secret contains control characters'],
    ['4097 bytes', 'k'.repeat(4097), 'The secret is longer than 4096 bytes'],
    ['2049 two-byte letters', 'đ'.repeat(2049), 'The secret is longer than 4096 bytes'],
  ];
  for (const [name, value, message] of refused) {
    test(`${name} is refused before any command is sent`, async () => {
      fake = installFakeNative({ secure_store_set: () => null });
      const error = await failure(secureStoreSet('geminiApiKey', value));
      assert.equal(error.code, 'invalid_argument');
      assert.equal(error.message, message);
      assert.equal(fake.log.length, 0);
    });
  }

  test('a good secret is trimmed and stored; 4096 bytes is allowed', async () => {
    fake = installFakeNative({ secure_store_set: () => null });
    assert.equal(await secureStoreSet('geminiApiKey', '  AIzaKey \n'), null);
    assert.deepEqual(fake.log[0].args, { key: 'geminiApiKey', value: 'AIzaKey' });
    assert.equal(checkSecret('k'.repeat(4096)).length, 4096);
  });

  test('keychain failures arrive as NativeError "keychain"', async () => {
    fake = installFakeNative({ secure_store_has: () => { throw new CommandFailure('keychain', 'Keychain read failed: no provider'); } });
    const error = await failure(secureStoreHas('geminiApiKey'));
    assert.deepEqual([error.code, error.message], ['keychain', 'Keychain read failed: no provider']);
  });
});
