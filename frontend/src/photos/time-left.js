// The time left of the photo work under way: an import and the analysis
// that runs beside it share the cores (the analysis below the import's
// priority), so neither one's own rate says when both are done: the import
// runs fast while the analysis waits, then the analysis runs alone. What is
// steady is what each photo costs in CPU and how much CPU the work gets each
// second. The time left is the CPU the photos still need (photos left times
// the cost of one, for each kind of work) over the CPU the work got in the
// last half minute.

const WINDOW_MS = 30000;
// Under these the costs and the rate are not known well enough to tell.
const MIN_RATE_MS = 5000;
const MIN_IMPORTED = 3;
const MIN_ANALYSED = 2;

const isCount = (v) => typeof v === 'number' && Number.isFinite(v) && v >= 0;

/**
 * A clock fed with samples of the work: `sample({importDone, importLeft,
 * analysisDone, analysisLeft, importCpuMs, analysisCpuMs})`, where the done
 * counts and CPU figures only grow (the CPU is that of the whole run, as the
 * core counts it), and the left counts are the photos still to read and
 * still to analyse. `timeLeftMs()` answers the estimate, or null while too
 * little is known.
 */
export function createWorkClock({ now = () => Date.now(), windowMs = WINDOW_MS } = {}) {
  let first = null;
  let samples = [];

  const cost = (cpu, done, min) => (done >= min && cpu > 0 ? cpu / done : null);

  return {
    reset() {
      first = null;
      samples = [];
    },
    sample(s) {
      if (![s.importDone, s.importLeft, s.analysisDone, s.analysisLeft, s.importCpuMs, s.analysisCpuMs].every(isCount)) return;
      const entry = { ...s, at: now() };
      if (!first) first = entry;
      samples.push(entry);
      // One sample older than the window stays, so that the rate spans all of it.
      while (samples.length > 2 && entry.at - samples[1].at >= windowMs) samples.shift();
    },
    /** The milliseconds until the import and the analysis are both done, or null. */
    timeLeftMs() {
      const last = samples[samples.length - 1];
      if (!first || !last) return null;
      if (last.importLeft === 0 && last.analysisLeft === 0) return 0;
      const importCost = cost(last.importCpuMs - first.importCpuMs, last.importDone - first.importDone, MIN_IMPORTED);
      const analysisCost = cost(last.analysisCpuMs - first.analysisCpuMs, last.analysisDone - first.analysisDone, MIN_ANALYSED);
      if ((last.importLeft > 0 && importCost === null) || (last.analysisLeft > 0 && analysisCost === null)) return null;
      const oldest = samples[0];
      const span = last.at - oldest.at;
      const spent = (last.importCpuMs + last.analysisCpuMs) - (oldest.importCpuMs + oldest.analysisCpuMs);
      if (span < MIN_RATE_MS || spent <= 0) return null;
      const work = last.importLeft * (importCost ?? 0) + last.analysisLeft * (analysisCost ?? 0);
      return (work / spent) * span;
    },
  };
}
