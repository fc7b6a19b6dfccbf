// The editor model: layouts, edit operations, draft history and the change list, and the rules of
// the editor's views (drag and drop, the inspector, the library, the panel widths). Free of React.
export * from './layout';
export * from './edit';
export * from './history';
export * from './reads';
export * from './diff';
export * from './items';
export * from './dnd';
export * from './restore';
export * from './demo';
export * from './library';
export * from './inspect';
export * from './panels';
