// The open-source notices. The build replaces this module's contents with the notices of every
// package the program is built from; outside a build it holds none.
import type { OpenSourceNotices } from './types';

const notices: OpenSourceNotices = { count: 0, groups: [] };
export default notices;
