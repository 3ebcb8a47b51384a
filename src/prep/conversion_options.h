// The converter's options that pedtally --bfile takes as well: every option
// of pedtally-prep that says which markers go into the run and with what
// frequencies, by name and value, with the checks of pedtally-prep's
// command line. A new option of that kind is one entry of the table and
// one case of takeConversionOption.
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "prep/prep.h"

namespace pedtally::prep {

struct ConversionOption {
  const char* name;  // the long name, without "--"
  bool takesValue;
  bool repeatable;   // may be given more than once (each value kept)
};

// Every one of them (by its first name).
std::span<const ConversionOption> conversionOptions();

// The option of that name, or null.
const ConversionOption* findConversionOption(std::string_view name);

// Sets one option in `opt` from its value as given ("" for a flag);
// returns an empty string, or why the value is refused ("expected ...").
std::string takeConversionOption(Options& opt, const std::string& name, const std::string& value);

// Once every option is taken, `given` naming them: the checks between
// options, and the frequency source they imply. Returns an empty string,
// or what is wrong, naming the options.
std::string finishConversionOptions(Options& opt, const std::set<std::string>& given);

}  // namespace pedtally::prep
