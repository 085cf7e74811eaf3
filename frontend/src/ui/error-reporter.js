// Where user-facing errors of the frame go. The toast host replaces the
// default (the console) when it mounts.

let reporter = (error) => console.error(error);

export function setErrorReporter(next) {
  const previous = reporter;
  reporter = next;
  return () => {
    if (reporter === next) reporter = previous;
  };
}

export function reportError(error) {
  try {
    reporter(error);
  } catch (failure) {
    console.error(error, failure);
  }
}
