// The Mine and Full album panels of the Templates tab, for the tab frame.
export { MineTemplatesPanel, FullAlbumTemplatesPanel, importTemplateArchives } from './panels.jsx';
