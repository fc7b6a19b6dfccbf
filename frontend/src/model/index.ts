// The editor model: layouts, edit operations, draft history and the change list. Free of React.
export * from './layout';
export * from './edit';
export * from './history';
export * from './diff';
