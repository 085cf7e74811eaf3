// What the tools share: images prepared for sending, picked images, JSON
// answers read and clamped, generated images cleaned up, and staging.
export {};
