// The template review: what the user sees and changes before a design (or an
// assistant's plan) becomes a template. Every operation returns a new review.

export function reviewFromBuild(build, layers, previous) { // eslint-disable-line no-unused-vars
  throw new Error('The template review is not built yet');
}

export function layoutFromReview(review, provenance) { // eslint-disable-line no-unused-vars
  throw new Error('The template review is not built yet');
}

export function storedFromReview(review) { // eslint-disable-line no-unused-vars
  throw new Error('The template review is not built yet');
}
