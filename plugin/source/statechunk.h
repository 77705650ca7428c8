#pragma once

#include <memory>
#include <string>

#include <juce_core/juce_core.h>

// The host chunk of the plug-in state, in the binary XML layout the plug-in has always written: the number
// 0x21324356 and the text's byte length n (both little-endian), the root element as one line of UTF-8 XML
// without a declaration, and a zero byte.
constexpr uint32_t StateChunkMagic = 0x21324356;

void WriteStateChunk(const juce::XmlElement& root, juce::MemoryBlock& chunk);

// The root element of a whole chunk. Nothing for fewer than 9 bytes, a wrong leading number, a length of 0 or
// one that runs past the chunk, or text that ParseStateText refuses. Reads only the chunk's own bytes.
std::unique_ptr<juce::XmlElement> ReadStateChunk(const void* data, int size);

// The root element of a state text (from a chunk or the registry). Nothing for text that is not XML or not
// UTF-8 (overlong forms included), that does not end in a tag (cut off), that has a document type declaration
// (whose entities the parser would expand without bound), a processing instruction after the leading
// declaration (one before text inside an element sends the parser round without end), a '&' that starts no
// named or numbered character reference, or more than MaxStateTags tags (the parser's recursion follows their
// nesting).
std::unique_ptr<juce::XmlElement> ParseStateText(const std::string& utf8);
constexpr int MaxStateTags = 256;
