#pragma once

#include "core/shared/xml/xmlarchive.h"

// One point of an analysed response: frequency (Hz), response (dB) and group delay.
struct SAflPoint {
  double Frequency = 0.0;
  double Response = 0.0;
  double GroupDelay = 0.0;

  // The point's element of a calibration project file; defined with the project file code (measure/project).
  bool Serialize(Kestrune::Serialization::Xml::CXmlArchive& archive, rapidxml::xml_node<char>* node);

  bool operator==(const SAflPoint&) const = default;
};
