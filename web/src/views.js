// The texts of the page that follow the vrax program's: the header as
// `vrax v` shows it and a track header as a row of `vrax f`.

export const MODE_NAMES = ['NOCOMP', 'SIMPLE', 'QUICK ', 'MEDIUM', 'DEEP  ', 'HEAVY1', 'HEAVY2'];

const DISK_TYPES = ['AmigaOS 1.0 OFS', 'AmigaOS 1.0 OFS', 'AmigaOS 2.0 FFS', 'AmigaOS 3.0 OFS / International',
    'AmigaOS 3.0 FFS / International', 'AmigaOS 3.0 OFS / Dir Cache', 'AmigaOS 3.0 FFS / Dir Cache',
    'FMS Amiga System File'];

const FLAG_LABELS = [[0x0001, 'NoZero '], [0x0002, 'Encrypted '], [0x0004, 'Appends '], [0x0008, 'Banner '],
    [0x0010, 'HD '], [0x0020, 'MS-DOS '], [0x0040, 'DMS_DEV_Fixed '], [0x0100, 'FILEID.DIZ']];
const REGISTERED = 0x0080;

const pad = (n, width, fill = ' ') => String(n).padStart(width, fill);
const hex4 = (n) => n.toString(16).toUpperCase().padStart(4, '0');

// "Tue Nov 14 22:13:20 2023" in the browser's time zone, as C's local time gives it.
export function creationDate(seconds) {
    const d = new Date(seconds * 1000);
    if (Number.isNaN(d.getTime())) return `unknown (${seconds})`;
    const day = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'][d.getDay()];
    const month = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][d.getMonth()];
    const time = [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => pad(n, 2, '0')).join(':');
    return `${day} ${month} ${pad(d.getDate(), 2)} ${time} ${d.getFullYear()}`;
}

export function headerView(h, name) {
    const flags = FLAG_LABELS.filter(([bit]) => h.info_flags & bit).map(([, label]) => label).join('');
    return [
        '',
        ` File : ${name}`,
        ` Created with DMS version ${Math.floor(h.creator_version / 100)}.${pad(h.creator_version % 100, 2, '0')} ` +
            (h.info_flags & REGISTERED ? 'Registered' : 'Evaluation'),
        ` Creation date : ${creationDate(h.creation_date)}`,
        ` Lowest track in archive : ${h.lowest_track}`,
        ` Highest track in archive : ${h.highest_track}`,
        ` Packed data size : ${h.packed_size}`,
        ` Unpacked data size : ${h.unpacked_size}`,
        ` Disk type of archive : ${h.disk_type < 8 ? DISK_TYPES[h.disk_type] : 'Unknown'}`,
        ` Compression mode used : ${h.compression_mode <= 6 ? MODE_NAMES[h.compression_mode] : 'Unknown !'}`,
        ` General info : ${h.info_flags === 0 || h.info_flags === REGISTERED ? 'None' : ''}${flags}`,
        ` Info Header CRC : ${hex4(h.header_crc)}`,
        '',
        '',
    ].join('\n');
}

export const TABLE_HEAD = ' Track   Plength  Ulength  Cmode   USUM  HCRC  DCRC Cflag\n' +
    ' ------  -------  -------  ------  ----  ----  ---- -----';

export function trackRow(t) {
    const label = t.track_number === 80 ? ' FileID   ' : t.track_number === -1 ? ' Banner   '
        : t.track_number === 0 && t.Ulength === 1024 ? ' FakeBB   ' : `   ${pad(t.track_number, 2)}     `;
    const mode = t.Cmode <= 6 ? MODE_NAMES[t.Cmode] : `UNK${pad(t.Cmode, 3)}`;
    return `${label}${pad(t.Plength, 5)}    ${pad(t.Ulength, 5)}   ${mode}  ${hex4(t.USUM)}  ${hex4(t.HCRC)}  ${hex4(t.DCRC)}    ${t.Cflag}`;
}

// A text track as `vrax d` prints it, its bytes read as ISO-8859-1 (the Amiga's).
export function textOf(printedBytes) {
    return new TextDecoder('iso-8859-1').decode(printedBytes);
}
