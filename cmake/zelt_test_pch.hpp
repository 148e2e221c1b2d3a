// Precompiled headers of the test binaries: the shared third-party set and the test framework.
#pragma once
#include "zelt_pch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
