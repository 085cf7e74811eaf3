// Failures as people read them: a sentence in the window's language by the
// error's code, the core's own words kept for Details and the log.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DETAILS_LABEL, FAILURE_REASONS, FAILURE_SENTENCES, LASTING_FAILURE_CODES, describeFailure, failureDetails } from '../../src/ui/failure.js';
import { SvgSanitizeError, UnsafeSvgError, sanitizeSvg } from '../../src/svg/sanitize.js';
import { elementTextsFor } from '../../src/elements/texts.js';
import { NativeError } from '../../src/invoke-core/native-error.js';
import { createFeedback } from '../../src/ui/feedback.js';
import { createToastStore } from '../../src/ui/toast-queue.js';

const here = dirname(fileURLToPath(import.meta.url));
const quiet = { warn() {}, error() {} };

/** The codes the core answers with, read from its table of names. */
function coreCodes() {
  const source = readFileSync(join(here, '../../../src/core/error.cpp'), 'utf8');
  const table = source.slice(source.indexOf('kNames['), source.indexOf('};', source.indexOf('kNames[')));
  return [...table.matchAll(/\{"([a-z_]+)", "[A-Za-z]+"\}/g)].map((m) => m[1]);
}

describe('the error-to-sentence table', () => {
  test('every code the core can answer has a sentence in both languages, and the two differ', () => {
    const codes = coreCodes();
    assert.ok(codes.length >= 19, `read ${codes.length} codes from the core`);
    for (const code of [...codes, 'desktop_only', 'contract_violation', 'other']) {
      for (const locale of ['vi', 'en']) {
        const text = FAILURE_SENTENCES[locale][code];
        assert.ok(typeof text === 'string' && /[.!]$/.test(text), `${locale} ${code}: a whole sentence`);
      }
      assert.notEqual(FAILURE_SENTENCES.vi[code], FAILURE_SENTENCES.en[code], code);
    }
    assert.deepEqual(Object.keys(FAILURE_SENTENCES.vi).sort(), Object.keys(FAILURE_SENTENCES.en).sort());
  });

  test('a failure reads as the sentence of its code, with the raw text under Details', () => {
    const updater = new NativeError('updater_check', 'unreachable', 'Cannot reach update server: Could not resolve host: updates.example');
    const cases = [
      // [error, options, message, details]
      [updater, { locale: 'vi' }, FAILURE_SENTENCES.vi.unreachable, 'unreachable: Cannot reach update server: Could not resolve host: updates.example'],
      [updater, { locale: 'en' }, FAILURE_SENTENCES.en.unreachable, 'unreachable: Cannot reach update server: Could not resolve host: updates.example'],
      // An area's own sentence wins over the general one; a code it does not know falls through.
      [updater, { locale: 'vi', sentences: { unreachable: 'Không kết nối được máy chủ cập nhật.' } }, 'Không kết nối được máy chủ cập nhật.', 'unreachable: Cannot reach update server: Could not resolve host: updates.example'],
      [new NativeError('x', 'io', 'Cannot create /a: Permission denied (os error 13)'), { locale: 'vi', sentences: { unreachable: 'no' } },
        FAILURE_SENTENCES.vi.io, 'io: Cannot create /a: Permission denied (os error 13)'],
      [new NativeError('x', 'io', 'disk'), { locale: 'en', sentences: (e) => (e.command === 'x' ? 'Own words.' : null) }, 'Own words.', 'io: disk'],
      // Unknown codes, plain errors, texts and nothing at all.
      [{ code: 'brand_new', message: 'm' }, { locale: 'vi' }, FAILURE_SENTENCES.vi.other, 'brand_new: m'],
      [new TypeError('Failed to fetch'), { locale: 'en' }, FAILURE_SENTENCES.en.other, 'Failed to fetch'],
      ['raw text', { locale: 'vi' }, FAILURE_SENTENCES.vi.other, 'raw text'],
      [null, { locale: 'en' }, FAILURE_SENTENCES.en.other, null],
      [{ code: 'cancelled', message: 'cancelled' }, { locale: 'en' }, FAILURE_SENTENCES.en.cancelled, 'cancelled'],
      // A message the page already wrote in the window's language is kept as it is.
      [Object.assign(new Error('Không tìm thấy chủ thể.'), { code: 'no_subject', shown: true }), { locale: 'vi' }, 'Không tìm thấy chủ thể.', null],
      // Any locale but "en" is Vietnamese, the default language.
      [updater, { locale: 'fr' }, FAILURE_SENTENCES.vi.unreachable, 'unreachable: Cannot reach update server: Could not resolve host: updates.example'],
    ];
    for (const [error, options, message, details] of cases) {
      const got = describeFailure(error, options);
      assert.deepEqual([got.message, got.details], [message, details], `${failureDetails(error)} (${options.locale})`);
    }
    assert.deepEqual(DETAILS_LABEL, { en: 'Details', vi: 'Chi tiết' });
  });

  test('a failure that will not change on another try says why, and never asks to try again', () => {
    const retry = { en: /try again|retry/i, vi: /thử lại/i };
    for (const locale of ['en', 'vi']) {
      for (const code of LASTING_FAILURE_CODES) {
        const text = FAILURE_SENTENCES[locale][code];
        assert.ok(text, `${locale} ${code} has a sentence`);
        assert.doesNotMatch(text, retry[locale], `${locale} ${code}`);
      }
      for (const [reason, sentence] of Object.entries(FAILURE_REASONS[locale])) {
        assert.doesNotMatch(sentence('x.woff'), retry[locale], `${locale} ${reason}`);
      }
      // Failures that may pass later keep the invitation.
      for (const code of ['unreachable', 'internal', 'other']) assert.match(FAILURE_SENTENCES[locale][code], retry[locale], `${locale} ${code}`);
    }
    assert.deepEqual(Object.keys(FAILURE_REASONS.vi), Object.keys(FAILURE_REASONS.en));
  });

  test('the two refusals users met: a font file that is not a font names the file, a refused drawing says it will stay refused', () => {
    const woff = Object.assign(new NativeError('font_import_files', 'invalid_argument', 'Not a font file: /home/u/Fonts/Swash.woff'),
      { reason: 'notAFont', subject: '/home/u/Fonts/Swash.woff' });
    assert.deepEqual(describeFailure(woff, { locale: 'en' }), {
      message: '“Swash.woff” is not a font Nubo Album can add. Choose TrueType or OpenType font files (.ttf, .otf, .ttc or .otc).',
      details: 'invalid_argument: Not a font file: /home/u/Fonts/Swash.woff',
      code: 'invalid_argument',
    });
    assert.match(describeFailure(woff, { locale: 'vi' }).message, /^“Swash\.woff” không phải phông chữ mà Nubo Album thêm được\./);

    // An ornament the sanitiser refuses: the toast's title names it, its sentence says another try will not help.
    const bomb = `<svg xmlns="http://www.w3.org/2000/svg"><defs><g id="a"><rect width="1" height="1"/></g></defs>${'<use href="#a"/>'.repeat(30000)}</svg>`;
    // (read here by the bound on copies alone: the drawing budget refuses it first, as too complex, below)
    const refused = (() => { try { sanitizeSvg(bomb, { limits: null }); return null; } catch (e) { return e; } })();
    assert.ok(refused instanceof SvgSanitizeError, 'the sanitiser refuses the copies');
    const store = createToastStore();
    const feedback = createFeedback(store, () => 'en', quiet);
    feedback.error(elementTextsFor('en').svgRefused('Bomb'), refused);
    feedback.error('The SVG file is unsafe or damaged', new UnsafeSvgError('Not a well-formed SVG document'));
    const [ornament, inserted] = store.getState().toasts;
    assert.equal(ornament.title, '“Bomb” was not added: the SVG file is unsafe or damaged');
    assert.equal(ornament.message, FAILURE_SENTENCES.en.tooLarge);
    assert.match(ornament.details, /^tooLarge: SVG markup is too large/);
    assert.equal(inserted.message, FAILURE_SENTENCES.en.unsafeSvg);
    for (const toast of [ornament, inserted]) assert.doesNotMatch(toast.message, /try again/i);
    // Over the drawing budget, told where no screen gives its own sentence.
    const tooComplex = (() => { try { sanitizeSvg(bomb); return null; } catch (e) { return e; } })();
    assert.equal(describeFailure(tooComplex, { locale: 'en' }).message, FAILURE_SENTENCES.en.tooComplex);
    assert.match(describeFailure(tooComplex, { locale: 'en' }).details, /^tooComplex: The drawing is too complex to draw/);
  });

  test('feedback puts a thrown failure into words and logs its technical text; screen texts pass through', () => {
    const store = createToastStore();
    const logged = [];
    const feedback = createFeedback(store, () => 'vi', { warn: (line) => logged.push(line), error() {} });
    feedback.error('Không kiểm tra được cập nhật', new NativeError('updater_check', 'unreachable', 'Cannot reach update server: timeout'));
    feedback.failure('Không xuất được', new NativeError('export_begin', 'io', 'Cannot create /x: Permission denied (os error 13)'),
      { sentences: { io: 'Không ghi được vào thư mục này.' } });
    feedback.error('Không lưu được', 'Ổ đĩa đầy.');
    const toasts = store.getState().toasts.map(({ variant, title, message, details, locale }) => ({ variant, title, message, details, locale }));
    assert.deepEqual(toasts, [
      { variant: 'error', title: 'Không kiểm tra được cập nhật', message: FAILURE_SENTENCES.vi.unreachable, details: 'unreachable: Cannot reach update server: timeout', locale: 'vi' },
      { variant: 'error', title: 'Không xuất được', message: 'Không ghi được vào thư mục này.', details: 'io: Cannot create /x: Permission denied (os error 13)', locale: 'vi' },
      { variant: 'error', title: 'Không lưu được', message: 'Ổ đĩa đầy.', details: undefined, locale: undefined },
    ]);
    assert.deepEqual(logged, [
      'Không kiểm tra được cập nhật: unreachable: Cannot reach update server: timeout',
      'Không xuất được: io: Cannot create /x: Permission denied (os error 13)',
    ]);
  });
});

test('no screen shows a failure\'s raw message in a notice', () => {
  // The notices take the failure itself (feedback puts it into words); a
  // screen that hands over `error.message` shows the core's English text.
  const root = join(here, '../../src');
  const offenders = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(js|jsx)$/.test(name)) {
        readFileSync(path, 'utf8').split('\n').forEach((line, i) => {
          if (/\b(feedback|notify)\.(error|warning|failure)\([^;]*\b(error|e)\??\.message/.test(line)) offenders.push(`${path.slice(root.length + 1)}:${i + 1}`);
        });
      }
    }
  };
  walk(root);
  assert.deepEqual(offenders, []);
});
