// A region of the window (the Browser and each of its tabs, the Inspector,
// the canvas, the page strip, a dialog, the assistant) that fails while it
// draws or while it handles an event shows a notice in its place: a sentence
// in the window's language, the technical text under Details and a button
// that shows the region again. The error is logged; the document, its
// history and the other regions go on working.
import { Component, Fragment, createElement } from 'react';
import { RotateCcw, TriangleAlert, X } from 'lucide-react';
import { uiLocale } from '../prefs/keys.js';
import { usePreferenceValue } from '../prefs/react.js';
import { Button, Icon, IconButton } from './controls.jsx';
import { FailureDetails } from './failure-view.jsx';
import { regionFailureTexts, windowFailureTexts } from './texts.js';
import { failureDetails } from './failure.js';

/** The technical text of a region's failure: "TypeError: …" for thrown errors. */
export function regionFailureDetails(error) {
  if (error instanceof Error) {
    const head = error.name && error.name !== 'Error' ? `${error.name}: ` : '';
    const code = typeof error.code === 'string' && error.code ? `${error.code}: ` : '';
    return `${head}${code}${error.message}`.trim() || error.name || null;
  }
  return failureDetails(error);
}

/** The notice's sentence, its hint and its buttons in `locale`, for the region called `name`. */
export function regionFailureWords(locale, name) {
  const t = locale === 'en' ? regionFailureTexts.en : regionFailureTexts.vi;
  return {
    message: name ? t.stopped(name) : t.stoppedUnnamed,
    hint: t.hint,
    showAgain: t.showAgain,
    showAgainLabel: name ? t.showAgainNamed(name) : t.showAgain,
    close: t.close,
    short: t.stoppedShort(name || (locale === 'en' ? 'This part' : 'Phần này')),
  };
}

// --- Failures while an event is handled ---------------------------------
// React reports a handler's exception to the window (reportError) while the
// event is still being dispatched. The window's capture listeners keep the
// events in dispatch; the failure goes to the boundary around the event's
// target. Errors of other events, and of timers and promises, keep the
// default report.

const hosts = new WeakMap();
const recent = [];
const RECENT = 8;
const EVENT_TYPES = [
  'click', 'dblclick', 'auxclick', 'contextmenu', 'mousedown', 'mouseup', 'mousemove', 'mouseover', 'mouseout',
  'pointerdown', 'pointerup', 'pointermove', 'pointercancel', 'pointerover', 'pointerout', 'lostpointercapture', 'gotpointercapture',
  'keydown', 'keyup', 'keypress', 'beforeinput', 'input', 'change', 'select', 'submit', 'reset', 'invalid',
  'focus', 'blur', 'focusin', 'focusout', 'wheel', 'scroll', 'scrollend',
  'dragstart', 'drag', 'dragend', 'dragenter', 'dragleave', 'dragover', 'drop',
  'copy', 'cut', 'paste', 'compositionstart', 'compositionupdate', 'compositionend',
  'touchstart', 'touchmove', 'touchend', 'touchcancel', 'load', 'error',
];
let installed = null;

/** The newest event still being dispatched other than the report itself, when one is. */
function dispatching(report) {
  for (let i = recent.length - 1; i >= 0; i -= 1) if (recent[i] !== report && recent[i].eventPhase !== 0) return recent[i];
  return null;
}

function boundaryOf(target) {
  let el = target?.nodeType === 1 ? target : target?.parentElement ?? null;
  while (el) {
    const host = el.closest?.('[data-region-boundary]');
    if (!host) return null;
    const boundary = hosts.get(host);
    if (boundary && !boundary.state.error) return boundary;
    el = host.parentElement;
  }
  return null;
}

/**
 * Routes failures of event handlers to the region boundary around the
 * event's target. Installed once by the first boundary; answers a remover.
 */
export function installRegionEventRouting(win = globalThis.window) {
  if (!win || installed) return installed?.remove ?? (() => {});
  const keep = (e) => {
    recent.push(e);
    if (recent.length > RECENT) recent.shift();
  };
  const onError = (report) => {
    const event = dispatching(report);
    // Only listeners on elements (React's own, at the root, and the region's)
    // speak for a region; a failing listener of the window or the document
    // is not the region's fault and keeps the default report.
    if (!event || !(event.currentTarget instanceof Element)) return;
    const boundary = boundaryOf(event.target);
    if (!boundary) return;
    // The boundary logs it; the default "uncaught" report would say it twice.
    report.preventDefault();
    boundary.failWhileHandling(report.error ?? new Error(report.message), event.type);
  };
  for (const type of EVENT_TYPES) win.addEventListener(type, keep, { capture: true, passive: true });
  win.addEventListener('error', onError);
  installed = {
    remove() {
      for (const type of EVENT_TYPES) win.removeEventListener(type, keep, { capture: true });
      win.removeEventListener('error', onError);
      recent.length = 0;
      installed = null;
    },
  };
  return installed.remove;
}

// --- Test hook ----------------------------------------------------------
// Screen tests put a component in every boundary (before the region's own
// content) that can make the region fail on demand. Nothing sets it in the
// application.
let probe = null;
export function setRegionProbe(component) {
  probe = component ?? null;
}

// --- The boundary ---------------------------------------------------------

class Boundary extends Component {
  constructor(props) {
    super(props);
    this.state = { error: null, resetKey: props.resetKey };
    this.host = null;
    this.attach = (el) => {
      if (this.host) hosts.delete(this.host);
      this.host = el;
      if (el) hosts.set(el, this);
    };
    this.showAgain = () => this.setState({ error: null });
    this.close = () => {
      try {
        this.props.onDismiss?.();
      } finally {
        this.setState({ error: null });
      }
    };
  }

  static getDerivedStateFromError(error) {
    return { error: error ?? new Error('Unknown failure') };
  }

  componentDidMount() {
    installRegionEventRouting();
  }

  componentDidCatch(error, info) {
    this.log(error, 'while drawing', info?.componentStack);
  }

  static getDerivedStateFromProps(props, state) {
    // A region shown for something else (another tab, another workspace) starts afresh.
    return Object.is(props.resetKey, state.resetKey) ? null : { error: null, resetKey: props.resetKey };
  }

  componentWillUnmount() {
    if (this.host) hosts.delete(this.host);
  }

  failWhileHandling(error, type) {
    this.log(error, `while handling "${type}"`);
    this.setState({ error: error ?? new Error('Unknown failure') });
  }

  log(error, when, stack) {
    const { region, log = console } = this.props;
    try {
      log.error?.(`The ${region} region failed ${when}; it shows a notice until it is shown again.`, error, ...(stack ? [stack] : []));
    } catch {
      // logging never takes the window down
    }
  }

  render() {
    const { region, name, locale, floating, compact, onDismiss, renderNotice, className, children } = this.props;
    const { error } = this.state;
    if (error && renderNotice) {
      return renderNotice({ region, locale, details: regionFailureDetails(error), showAgain: this.showAgain });
    }
    if (error) {
      const words = regionFailureWords(locale, typeof name === 'function' ? name(locale) : name);
      if (compact) {
        // A region inside a bar: one line that keeps the bar's height.
        return (
          <div className={`fc-region-failure is-compact${className ? ` ${className}` : ''}`} role="alert" data-region-failed={region}>
            <Icon icon={TriangleAlert} size={14} />
            <span className="fc-region-failure-message">{words.short}</span>
            <Button size="compact" variant="ghost" icon={RotateCcw} aria-label={words.showAgainLabel} onClick={this.showAgain}>{words.showAgain}</Button>
            <FailureDetails details={regionFailureDetails(error)} locale={locale} />
          </div>
        );
      }
      return (
        <div className={`fc-region-failure${floating ? ' is-floating' : ''}${className ? ` ${className}` : ''}`} role="alert"
          data-region-failed={region}>
          <div className="fc-region-failure-head">
            <Icon icon={TriangleAlert} size={18} />
            <p className="fc-region-failure-message">{words.message}</p>
            {onDismiss ? <IconButton size="compact" icon={X} label={words.close} onClick={this.close} /> : null}
          </div>
          <p className="fc-region-failure-hint">{words.hint}</p>
          <Button size="compact" icon={RotateCcw} aria-label={words.showAgainLabel} onClick={this.showAgain}>{words.showAgain}</Button>
          <FailureDetails details={regionFailureDetails(error)} locale={locale} />
        </div>
      );
    }
    return (
      <div className="fc-region" data-region-boundary={region} ref={this.attach}>
        {probe ? createElement(probe, { region }) : null}
        {children}
      </div>
    );
  }
}

/**
 * A region of the window. `region` names it for the log (and the tests),
 * `name` is what the user calls it (shown in the notice; a text, or a
 * function of the locale); `locale` defaults
 * to the interface language. `resetKey` shows the region afresh when it
 * changes; `floating` puts the notice over the window (for regions that draw
 * only dialogs); `compact` makes it one line (for regions inside a bar);
 * `onDismiss` adds a close button to the notice; `renderNotice` ({region,
 * locale, details, showAgain}) draws a notice of the region's own instead.
 */
export function RegionBoundary({ locale, ...props }) {
  const preferred = usePreferenceValue(uiLocale);
  return <Boundary {...props} locale={locale ?? preferred} />;
}

/** `children` followed by `host` in its own region: the hosts that root wrappers add beside the root view. */
export function besideInRegion(children, host, region, props = {}) {
  return createElement(Fragment, null, children, createElement(RegionBoundary, { region, floating: true, ...props }, host));
}

/**
 * The notice of the whole window: what stopped, that the album is kept, and
 * the ways out given as `actions` ([{id, label, run}], the first one the
 * main way), with "Show the window again" last and the technical text under
 * Details.
 */
export function WindowFailureNotice({ locale, details, actions = [], showAgain }) {
  const t = locale === 'en' ? windowFailureTexts.en : windowFailureTexts.vi;
  return (
    <div className="fc-region-failure is-window" role="alert" data-region-failed="window">
      <div className="fc-region-failure-head">
        <Icon icon={TriangleAlert} size={20} />
        <p className="fc-region-failure-message">{t.message}</p>
      </div>
      <p className="fc-region-failure-hint">{t.kept}</p>
      <div className="fc-region-failure-actions">
        {actions.map((a, i) => (
          <Button key={a.id} variant={i === 0 ? 'primary' : 'secondary'} data-action={a.id} onClick={a.run}>{a.label}</Button>
        ))}
        <Button variant="ghost" icon={RotateCcw} data-action="show-again" onClick={showAgain}>{t.showAgain}</Button>
      </div>
      <p className="fc-region-failure-hint">{t.hint}</p>
      <FailureDetails details={details} locale={locale} />
    </div>
  );
}
