// Project file paths: backups beside a project and the names the save dialog offers.

import { defaultProjectFileName as cleanName, withProjectExtension } from '../invoke-core/frame.js';

/** A name cleaned for the save dialog (the frame's rule). */
export const cleanProjectFileName = cleanName;
export { withProjectExtension };

export const BACKUP_FOLDER_NAME = 'Sao lưu Nubo';

const BACKUP_NAME = /^(.+)\.backup-(\d+)\.nubo$/iu;

/**
 * When `path` is a backup file ("{stem}.backup-{n}.nubo" inside a "Sao lưu Nubo"
 * folder), the project it belongs to: {projectPath, stem, slot}; else null.
 */
export function backupProjectOf(path) {
  if (typeof path !== 'string') return null;
  const normal = path.normalize('NFC');
  const parts = normal.split('/');
  if (parts.length < 3) return null;
  const name = parts[parts.length - 1];
  const folder = parts[parts.length - 2];
  if (folder !== BACKUP_FOLDER_NAME) return null;
  const match = BACKUP_NAME.exec(name);
  if (!match) return null;
  const grandparent = parts.slice(0, -2).join('/') || '/';
  const projectPath = grandparent === '/' ? `/${match[1]}.nubo` : `${grandparent}/${match[1]}.nubo`;
  return { projectPath, stem: match[1], slot: Number(match[2]) };
}

export const isBackupPath = (path) => backupProjectOf(path) !== null;

/** The file name offered by Save As for a document: its name, else "groom & bride", cleaned. */
export function defaultProjectFileName(document) {
  let name = typeof document?.name === 'string' ? document.name.trim() : '';
  if (name === '') {
    const couple = document?.couple ?? {};
    const names = [couple.groomName ?? document?.groomName, couple.brideName ?? document?.brideName]
      .filter((n) => typeof n === 'string' && n.trim() !== '')
      .map((n) => n.trim());
    name = names.join(' & ');
  }
  return cleanProjectFileName(name);
}

/** The file name of a path without its folder and without ".nubo". */
export function projectStem(path) {
  const name = String(path).split('/').pop();
  return name.replace(/\.nubo$/iu, '');
}
