// Sizes in refusals are whole MB (MiB): the refused size rounded up and the
// limit it broke rounded down, so a size over its limit never reads as the
// limit itself ("2049 MB, over 2048 MB", never "2048 MB, over 2048 MB").
// The core writes its refusals by the same rule.

const MIB = 1048576;

export const refusedSizeMb = (bytes) => Math.ceil(bytes / MIB);
export const sizeLimitMb = (bytes) => Math.floor(bytes / MIB);
