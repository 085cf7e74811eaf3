export * from './steps.js';
export * from '../ui/error-reporter.js';
