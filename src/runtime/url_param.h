#pragma once
// Parameters of query texts "name=value&name=value": names compared ignoring A–Z case,
// values returned as written (no percent-decoding).
#include <cstdint>
#include <string>
#include <string_view>

std::string getUrlParam(std::string_view query, std::string_view name);  // empty when none
int32_t getUrlParamInt(std::string_view query, std::string_view name, int32_t def);
uint8_t getUrlParamByte(std::string_view query, std::string_view name, uint8_t def);  // clamped
