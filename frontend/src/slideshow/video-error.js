// What the MP4 dialog says about a failed export: a sentence in the window's
// language for the failure, and the technical text for Details.

import { describeFailure, failureDetails } from '../ui/failure.js';
import { EmptySlideshowError, MusicUnreadableError } from './video-export.js';

/** {message, details} of a failure: the sentence for its code (the general one otherwise) and its technical text. */
export function videoErrorDetail(error, t, locale = 'vi') {
  if (error instanceof EmptySlideshowError) return { message: t.noClips, details: null };
  // The music is what cannot be read, not the destination: say which.
  if (error instanceof MusicUnreadableError) {
    const reason = t.musicReasons[error.cause?.code] ?? t.musicReasons.other;
    return { message: `${t.musicUnreadable(error.musicName)} ${reason}`, details: failureDetails(error.cause) };
  }
  return describeFailure(error, { locale, sentences: t.errorTexts });
}

