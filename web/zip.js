// The zip of the files, stored as they are, as its parts: each file an entry
// whose CRC its Worker summed (fflate's entry with its own checksum), its
// bytes passed through as they are, not copied into one array.
'use strict';

// Made on Unix, a plain file of mode 0644: an entry said to be made on
// MS-DOS has its UTF-8 name read in the DOS code page by Info-ZIP's unzip,
// whatever its UTF-8 flag says, and the Japanese titles come out garbled.
const zip_made_on_unix = 3;
const zip_file_attributes = (0o100644 << 16) >>> 0;

function zip_of(files) {
    const parts = [];
    const zip = new fflate.Zip((failure, part) => {
        if (failure)
            throw failure;
        parts.push(part);
    });
    for (const file of files) {
        const entry = {filename: file.name, size: file.bytes.length, crc: file.crc, compression: 0,
                       os: zip_made_on_unix, attrs: zip_file_attributes};
        zip.add(entry);
        entry.ondata(null, file.bytes, true);
    }
    zip.end();
    return parts;
}
