// PluginExport.h - the export macro of the plug-in library.
//
// The library is built with hidden visibility and a linker version script;
// only functions marked ORVA_PLUGIN_EXPORT (the Plugin_Interface_* entry
// points and the Private_Interface_* direct exports) are visible to the host and to
// sibling modules. Everything else, including the C++ classes of the plug-in
// and the statically linked utilities, stays local to the library.
#ifndef ORVA_PLUGIN_EXPORT_H
#define ORVA_PLUGIN_EXPORT_H

#define ORVA_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

#endif // ORVA_PLUGIN_EXPORT_H
