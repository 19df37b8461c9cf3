// Day counts and civil dates (the well-known algorithms on 400-year eras of
// 146097 days, with the year starting in March so that the leap day is last).
#include "dos/host/civil_days.h"

long long floor_div(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

long long days_from_civil(long long year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const long long era = floor_div(year, 400);
  const long long year_of_era = year - era * 400;
  const long long month_index = month > 2 ? month - 3 : month + 9;  // March is 0
  const long long day_of_year = (153 * month_index + 2) / 5 + day - 1;
  const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

void civil_from_days(long long days, std::tm* date) {
  days += 719468;
  const long long era = floor_div(days, 146097);
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_index = (5 * day_of_year + 2) / 153;  // March is 0
  date->tm_mday = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  date->tm_mon = static_cast<int>(month_index < 10 ? month_index + 2 : month_index - 10);
  date->tm_year = static_cast<int>(year_of_era + era * 400 + (date->tm_mon <= 1 ? 1 : 0) - 1900);
}
