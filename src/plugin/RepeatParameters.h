#pragma once

#include "image/ParameterMap.h"

#include <QByteArray>

// The repeat parameters the host keeps for the filter between runs: a handle holding a 32-bit byte count n
// in the machine's byte order, then n bytes of the parameter map in the framework's data-stream format at
// version 4.6 (big-endian: the entry count, then per entry the key and the value as a variant: type number,
// null flag, data), entries from the highest key down. Values are bool, int, double, text, or a map from text
// to value; entries of other types are not written.

// The stream of a map, written by hand: the framework's own writer puts maps in ascending order.
QByteArray EncodeParameterStream(const ParameterMap& map);
// Reads a stream into map (entries in any order); false when it ends early or holds a type it does not know,
// with the entries read before that kept in map.
bool DecodeParameterStream(const QByteArray& stream, ParameterMap& map);

// Replaces the record's parameters handle by one holding map; nothing is stored when the host gives no handle.
// Throws std::bad_alloc when memory runs out.
void WriteRepeatParameters(const ParameterMap& map);
// Reads the record's parameters handle into map when there is one whose size holds its byte count.
void ReadRepeatParameters(ParameterMap& map);
