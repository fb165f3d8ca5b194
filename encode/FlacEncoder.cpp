/*
 * Names FLAC output files: a rip's name with its extension replaced by ".flac".
 */
#include "encode/FlacEncoder.h"

#include "encode/OutputName.h"

namespace kestra {

QString FlacExtension() {
    return QStringLiteral(".flac");
}

QString FlacFileName(const QString& name) {
    return ReplaceExtension(name, FlacExtension());
}

}  // namespace kestra
