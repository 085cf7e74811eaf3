// The assistant lane's Suggest copy step: a stand-in `codex` answers three
// copy concepts; inserting one puts its title and caption on the open spread
// as text layers, and one Ctrl+Z removes both. Also keeps the picture of the
// page with its concept cards (ai-assistant-copy.png).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshWindowPicture, pressKeys, until } from '../e2e-shell/webdriver.mjs';

export const COPY_CONCEPTS = {
  concepts: [
    { id: 'tho', conceptName: 'Thơ mộng', tone: 'lãng mạn, nhẹ nhàng', title: 'Lan & Minh', subtitle: 'Một mùa xuân ở Huế', caption: 'Ngày ta về chung một nhà', dateLine: '02.05.2026', titleFont: 'Great Vibes', bodyFont: 'Montserrat', color: '#7a4b2a' },
    { id: 'editorial', conceptName: 'Fine-art editorial', tone: 'quiet, elegant', title: 'Two Hearts, One Story', subtitle: 'Huế, in spring', caption: 'The day we began forever', dateLine: 'May 2, 2026', titleFont: 'Playfair Display', bodyFont: 'Montserrat', color: '#1c1917' },
    { id: 'minimal', conceptName: 'Minimal bilingual', tone: 'calm', title: 'Lan · Minh', subtitle: 'Yêu thương / Love', caption: 'Mãi bên nhau — Always together', dateLine: '02 · 05 · 2026', titleFont: 'Cormorant Garamond', bodyFont: 'Montserrat', color: '#44403c' },
  ],
};

/**
 * The shell `case` branch the `codex` stand-in takes for `codex exec …`: it
 * logs its arguments, keeps a copy of each image sent with `-i` in
 * ~/codex-inputs, and writes the answer file named after `-o`: the copy
 * concepts, or the answer of `others` ({pattern: answer}) whose shell
 * pattern the prompt matches.
 */
export function codexExecBranch(home, others = {}) {
  const answer = join(home, 'codex-copy-answer.json');
  writeFileSync(answer, JSON.stringify(COPY_CONCEPTS));
  const choices = Object.entries(others).map(([pattern, value], i) => {
    const file = join(home, `codex-answer-${i}.json`);
    writeFileSync(file, JSON.stringify(value));
    return `      ${pattern}) answer="${file}" ;;`;
  });
  return `  exec)
    printf '%s\\n' "$@" > "${join(home, 'codex-exec-args.log')}"
    mkdir -p "${join(home, 'codex-inputs')}"
    out=""; prev=""; answer="${answer}"
    for a in "$@"; do
      [ "$prev" = "-o" ] && out="$a"
      [ "$prev" = "-i" ] && cp "$a" "${join(home, 'codex-inputs')}/$$-$(basename "$a")"
      prev="$a"
    done
    case "$a" in
${choices.join('\n')}
    esac
    [ -n "$out" ] && cat "$answer" > "$out"
    echo '{"type":"turn.completed"}'
    exit 0 ;;`;
}

/** Runs the step in the open assistant dialog (any page), with the lane's helpers. */
export async function suggestCopyStep({ ui, run, session, shots, docs, home }) {
  const canvasTexts = () => run(`() => [...document.querySelectorAll('.nubo-page svg[role="img"] [data-node-type="text"]')].map((n) => n.textContent)`);
  const before = await canvasTexts();
  if (await run(`() => document.querySelector('[role="dialog"]') === null`)) pressKeys('ctrl+j');
  await ui.navTo('settings');
  await ui.chooseSource('AI signed in on this computer');
  await ui.navTo('copy');
  await ui.type(ui.inDialog(`//input[@id='ai-copy-direction']`), 'short, warm, bilingual', 'the direction');
  await ui.click(ui.inDialog(`//button[normalize-space()='Suggest']`), 'Suggest');
  await ui.find(ui.inDialog(`//article[@aria-label='Thơ mộng']`), 'the concept cards');
  const args = readFileSync(join(home, 'codex-exec-args.log'), 'utf8').split('\n');
  assert.ok(args.includes('read-only'), 'a text run is read-only');
  // The prompt is the last argument; its own line breaks split it over the log's lines.
  const prompt = args.slice(args.indexOf('--') + 1).join('\n');
  assert.match(prompt, /Direction from the designer: short, warm, bilingual/);

  await run(`() => { document.activeElement?.blur(); return true; }`);
  const picture = await freshWindowPicture(session, join(shots, 'ai-assistant-copy.png'), { pointerAt: [5, 5] });
  const [width] = execFileSync('identify', ['-format', '%w %h', picture], { encoding: 'utf8' }).split(' ').map(Number);
  assert.ok(width >= 1200, `the picture is ${width} px wide`);
  if (docs) {
    mkdirSync(docs, { recursive: true });
    copyFileSync(picture, join(docs, 'ai-assistant-copy.png'));
  }

  await ui.click(ui.inDialog(`//article[@aria-label='Thơ mộng']//button[normalize-space()='Insert on spread']`), 'Insert on spread');
  await until(async () => (await canvasTexts()).length === before.length + 2, 'the title and caption on the spread', 100);
  const added = (await canvasTexts()).slice(before.length).join('\n');
  assert.match(added, /Lan & Minh/);
  assert.match(added, /Ngày ta về chung một nhà/);
  pressKeys('Escape');
  await until(async () => (await run(`() => document.querySelector('[role="dialog"]') === null`)) === true, 'the dialog closed', 60);
  pressKeys('ctrl+z');
  await until(async () => JSON.stringify(await canvasTexts()) === JSON.stringify(before), 'one Ctrl+Z removing both', 60);
  return existsSync(picture);
}
