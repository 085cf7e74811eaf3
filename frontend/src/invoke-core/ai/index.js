export * from './errors.js';
export * from './timeout.js';
export * from './gemini.js';
export * from './machine.js';
export * from './bridge-commands.js';
export * from './proxy.js';
