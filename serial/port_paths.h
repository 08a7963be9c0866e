#pragma once
// Where a port name leads: a virtual port (an entry of the per-user virtual-port
// directory, usually a link to a pseudo-terminal) or a system device under /dev.

#include <QString>

namespace tessaro {

// $XDG_RUNTIME_DIR/tessaro-ports, or /tmp/tessaro-ports-<uid> when XDG_RUNTIME_DIR is
// unset or empty. Read from the environment at each call.
QString VirtualPortDirectory();

// The path to open for a port name: its virtual-port entry when there is one, else
// /dev/<name>. Empty for a name that could lead out of those places ("", ".", "..", or a
// name with a '/'), so a stored setting can never point the open at an arbitrary file.
QString PortDevicePath(const QString& name);

}  // namespace tessaro
