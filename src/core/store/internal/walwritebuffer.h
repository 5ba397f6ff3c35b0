#pragma once
// A thin SQLite VFS over the platform's default one that gathers the writes to
// a write-ahead log into large sequential writes.
//
// SQLite writes each log frame as two system calls (its 24-byte header, then
// the page), so a bulk load issues tens of thousands of small writes. This VFS
// keeps contiguous log writes in a buffer and hands them to the default VFS in
// one write when the buffer is full, when the frame that commits a transaction
// is complete, or before anything else touches the log file (a read, a sync, a
// truncation, its size, a write elsewhere, closing). A commit therefore returns
// only once all of its frames have reached the operating system, exactly as
// without the buffer, and a failed write fails the transaction that made it.
// Every other file passes straight through.

namespace orvane::store {

// Name of the VFS to open store connections with; registered on first use.
const char* walWriteBufferVfs();

}  // namespace orvane::store
