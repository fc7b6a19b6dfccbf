// The open-source notices module's default export: every package the program is built from, front
// end and back end, grouped by identical notice text.

export interface NoticePackage {
  readonly name: string;
  readonly version: string;
  readonly license: string;
  readonly repository: string;
}

export interface NoticeGroup {
  readonly packages: readonly NoticePackage[];
  /** The notice as plain text with its line breaks. */
  readonly text: string;
}

export interface OpenSourceNotices {
  /** The number of packages named in the groups. */
  readonly count: number;
  readonly groups: readonly NoticeGroup[];
}
