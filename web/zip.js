// The zip of the files, stored as they are, as its parts: fflate writes each
// entry's headers from the CRC its Worker summed, and each file's Blob, as
// its Worker made it (or its bytes, for a zip written as it is made), goes
// between them as it is: nothing of the files is read or copied on the
// page's thread.
'use strict';

// Made on Unix, a plain file of mode 0644: an entry said to be made on
// MS-DOS has its UTF-8 name read in the DOS code page by Info-ZIP's unzip,
// whatever its UTF-8 flag says, and the Japanese titles come out garbled.
const zip_made_on_unix = 3;
const zip_file_attributes = (0o100644 << 16) >>> 0;

// fflate passes a stored entry's data through as it is given, reading only
// its length, where the entry's CRC is given: a stand-in of the file's
// length goes in, and the file's Blob (or bytes) takes its place among the
// parts. put(part) is given the zip's parts in their order, as each file is
// added.
function zip_writer(put) {
    const zip = new fflate.Zip((failure, part) => {
        if (failure)
            throw failure;
        put(part.data ?? part);
    });
    return {
        add(file) {
            const entry = {filename: file.name, size: file.size, crc: file.crc, compression: 0,
                           os: zip_made_on_unix, attrs: zip_file_attributes};
            zip.add(entry);
            entry.ondata(null, {length: file.size, data: file.blob ?? file.bytes}, true);
        },
        end: () => zip.end(),
    };
}

function zip_of(files) {
    const parts = [];
    const zip = zip_writer((part) => parts.push(part));
    for (const file of files)
        zip.add(file);
    zip.end();
    return parts;
}
