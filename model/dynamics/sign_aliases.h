// The negated port flows that close the derivative level: W[target] :=
// -W[source] for every connection whose second flow has an auxiliary.
#pragma once

#include <vector>

#include "layout.h"

namespace korvel {

struct SignAlias {
  int target;
  int source;
};

// Families of the list, in list order.
enum class SignAliasFamily { Construction, ZoneSurface, ExteriorSurface, Circuit, Plant };
constexpr int kSignAliasFamilies = 5;

struct SignAliasList {
  std::vector<SignAlias> pairs;
  int familyCount[kSignAliasFamilies];
};

// The list of a floor count, generated from the index rules of the Layout.
SignAliasList buildSignAliases(const Layout& L);
// Built once per floor count (1, 3 .. 10).
const SignAliasList& signAliases(const Layout& L);

// W[a] := -W[b] for every pair (sign flip only: +0.0 gives -0.0).
inline void applySignAliases(const SignAliasList& list, double* W) {
  for (const SignAlias& p : list.pairs) W[p.target] = -W[p.source];
}

}  // namespace korvel
