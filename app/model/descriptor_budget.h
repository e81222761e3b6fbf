// The process's file descriptors against its limit: every login of a device holds a link thread
// and descriptors for as long as the device is listed, and a process out of descriptors dies at
// the next thread the GUI starts. Logins, live streams and file transfers go ahead only while
// enough stay free.
#pragma once

namespace fdbudget {

// Descriptors kept free for what is not budgeted (the GUI's threads, dialogs, the sound output):
// no login, live stream or file transfer eats into them.
inline constexpr int kReserve = 64;
// Descriptors a login takes (its connection, the link thread's wake descriptor).
inline constexpr int kPerLogin = 2;
// Descriptors a live stream takes: its RTSP connection, the RTP and RTCP sockets of its video
// and its audio and the pull thread's wake descriptor (6), and two more while the sound output
// of its cell reads its configuration files (its decoders open none).
inline constexpr int kPerLiveView = 8;
// Descriptors a file transfer (a snapshot download, a firmware upgrade) takes: its connection to
// the device and the local file.
inline constexpr int kPerTransfer = 2;

// OpenDescriptors when not even the count's own descriptor could be opened.
inline constexpr int kNoneLeft = 1 << 30;

// Descriptors the process has open; kNoneLeft when the process has none left to count them
// with, -1 when they cannot be counted otherwise.
int OpenDescriptors();
// The soft limit on descriptors; -1 for none or unknown.
long SoftLimit();
// True when `needed` more descriptors leave kReserve free below the soft limit (true when either
// is unknown).
bool Allows(int needed);
// Raises the soft limit to the hard limit; the soft limit afterwards (-1 unknown or unlimited).
long RaiseSoftLimitToHard();

}  // namespace fdbudget
