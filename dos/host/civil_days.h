// Days since 1970-01-01 and the civil dates they are, in the proleptic
// Gregorian calendar the host's clock counts in.
#pragma once

#include <ctime>

// Floor division, for counts of seconds and days before the epoch as well.
long long floor_div(long long a, long long b);

// The day count of year-month-day (month 1 to 12).
long long days_from_civil(long long year, int month, int day);

// Sets the year, month and day of *date (as std::tm counts them) to those
// of a day count.
void civil_from_days(long long days, std::tm* date);
