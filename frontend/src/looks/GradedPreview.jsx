// A card's preview picture: the source photo graded with a look, made once
// the card first scrolls into view, at the card's width in device pixels.

import { useEffect, useRef, useState } from 'react';
import { FailureDetails, failureDetails } from '../ui/index.js';
import { useStore } from 'zustand';
import { gradedPhotoUrl, retainGradedPhotoUrl } from '../render/graded/index.js';
import { createStore } from 'zustand/vanilla';
import { lookRegistryVersion, subscribeLookRegistry } from '../color/lut-registry.js';

const registryStore = createStore(() => ({ version: lookRegistryVersion() }));
subscribeLookRegistry((version) => registryStore.setState({ version }));

/** Becomes true once the element has been in view (at once where the page cannot tell). */
function useSeen(ref) {
  const [seen, setSeen] = useState(false);
  useEffect(() => {
    if (seen || !ref.current) return undefined;
    if (typeof IntersectionObserver !== 'function') {
      setSeen(true);
      return undefined;
    }
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) {
        setSeen(true);
        observer.disconnect();
      }
    }, { rootMargin: '120px' });
    observer.observe(ref.current);
    return () => observer.disconnect();
  }, [seen]);
  return seen;
}

/**
 * Props: sourceUrl, asset, adjustments (the grade to show), prepare (an
 * async step before grading, such as reading a look's table), failureLog
 * (the console text of a failure), failedText, alt, onReady(url or null).
 */
export function GradedPreview({ sourceUrl, asset, adjustments, prepare, failureLog, failedText, alt = '', className = 'br-preview', onReady }) {
  const ref = useRef(null);
  const seen = useSeen(ref);
  const version = useStore(registryStore, (s) => s.version);
  const [state, setState] = useState({ url: null, error: null });
  const key = JSON.stringify(adjustments ?? null);
  useEffect(() => {
    if (!seen || !sourceUrl) return undefined;
    let live = true;
    let release = () => {};
    const width = ref.current?.getBoundingClientRect().width || 0;
    const longEdgePx = width > 0 ? Math.round(width * (globalThis.devicePixelRatio || 1)) : 128;
    (async () => {
      if (prepare) await prepare();
      return gradedPhotoUrl({ sourceUrl, adjustments, longEdgePx, asset });
    })().then((url) => {
      if (!live) return;
      release = retainGradedPhotoUrl(url);
      setState({ url, error: null });
      onReady?.(url);
    }, (error) => {
      if (!live) return;
      console.warn(failureLog, error);
      setState({ url: null, error });
      onReady?.(null);
    });
    return () => {
      live = false;
      release();
    };
  }, [seen, sourceUrl, key, version]);
  return (
    <div ref={ref} className={className} data-state={state.url ? 'ready' : state.error ? 'failed' : 'pending'}>
      {state.url && <img src={state.url} alt={alt} draggable={false} />}
      {state.error && (
        <div className="br-preview-failed" role="note">
          <span>{failedText}</span>
          <FailureDetails className="br-preview-reason" details={failureDetails(state.error)} />
        </div>
      )}
    </div>
  );
}
