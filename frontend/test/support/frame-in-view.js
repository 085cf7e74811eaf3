// A page function (as source text, for Chromium and WebDriver alike) that
// checks the editor frame's top bar and status bar: every control whole
// inside the page, not cut by its zone of the top bar, not covered by
// another control, its text not cut; and the status bar inside the page.
// Answers {problems, statusBottom, page: [width, height], fit, names}.
export const FRAME_IN_VIEW = `() => {
  const inside = (r, box) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
  const page = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const problems = [];
  const controls = [...document.querySelectorAll('.shell-topbar button, .shell-topbar input, .shell-topbar .fc-brand, .shell-statusbar > *')]
    .filter((el) => el.getClientRects().length > 0);
  const name = (el) => el.getAttribute('aria-label') || el.textContent.trim() || el.className;
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    if (r.width === 0) continue;
    if (!inside(r, page)) problems.push('outside the page: ' + name(el));
    const zone = el.closest('[data-fit-zone]');
    if (zone && !inside(r, zone.getBoundingClientRect())) problems.push('cut by its zone: ' + name(el));
    if (el.matches('button') && el.scrollWidth > el.clientWidth + 1) problems.push('text cut: ' + name(el));
    if (el.matches('button, input')) {
      const x = Math.min(Math.max(r.left + r.width / 2, 0), window.innerWidth - 1);
      const y = Math.min(Math.max(r.top + r.height / 2, 0), window.innerHeight - 1);
      const top = document.elementFromPoint(x, y);
      if (top && !el.contains(top) && !top.contains(el)) problems.push('covered: ' + name(el) + ' by ' + name(top));
    }
  }
  const bar = document.querySelector('.shell-statusbar').getBoundingClientRect();
  if (bar.bottom > window.innerHeight + 0.5) problems.push('status bar below the page: ' + bar.bottom + ' of ' + window.innerHeight);
  return {
    problems, statusBottom: bar.bottom, page: [window.innerWidth, window.innerHeight],
    fit: document.querySelector('.shell-topbar').dataset.fit ?? null,
    names: [...document.querySelectorAll('input.shell-name')].map((el) => el.value),
  };
}`;
