#pragma once
// The C++ host API of RAVUREVARE: sessions, plates, their records and samples, one error type.
#include "ravurevare/error.hpp"
#include "ravurevare/plate.hpp"
#include "ravurevare/records.hpp"
#include "ravurevare/session.hpp"
