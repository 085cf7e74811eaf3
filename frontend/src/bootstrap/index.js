export * from './steps.js';
export * from './feedback.js';
