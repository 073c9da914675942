// The class scanner of the layout table (see layoutScan.h). It works on tokens with comments,
// literals and preprocessor lines removed, and keeps a stack of the scopes it is in. Methods,
// static members and type aliases are no data members; a data member it sees but cannot describe
// is kept as such, so that its class counts as changed rather than as unchanged. The class's size
// and alignment are in the table regardless.
#include "tools/entling_layout_gen/layoutScan.h"
#include <ctype.h>
#include <stdio.h>
#include <algorithm>

namespace {
std::vector<std::string> tokenize(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0, n = s.size();
  bool line_start = true;
  while (i < n) {
    char c = s[i];
    if (c == '\n') {
      line_start = true;
      i++;
      continue;
    }
    if (isspace((unsigned char)c)) {
      i++;
      continue;
    }
    if (line_start && c == '#') {  // a preprocessor line, with its continuations
      while (i < n && s[i] != '\n') i += (s[i] == '\\' && i + 1 < n) ? 2 : 1;
      continue;
    }
    line_start = false;
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') i++;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
      continue;
    }
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < n && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      out.push_back(c == '"' ? "\"\"" : "''");
      i = j + 1;
      continue;
    }
    if (isalnum((unsigned char)c) || c == '_') {
      size_t j = i;
      while (j < n && (isalnum((unsigned char)s[j]) || s[j] == '_' || s[j] == '.')) j++;
      out.push_back(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == ':' && i + 1 < n && s[i + 1] == ':') {
      out.push_back("::");
      i += 2;
      continue;
    }
    out.push_back(std::string(1, c));
    i++;
  }
  return out;
}

bool is_ident(const std::string& t) { return !t.empty() && (isalpha((unsigned char)t[0]) || t[0] == '_'); }

bool is_number(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!isdigit((unsigned char)c)) return false;
  return true;
}

struct Scope {
  enum Kind { NAMESPACE, CLASS, OTHER } kind;
  std::string name;         // for classes and named namespaces
  int index = -1;           // the class's entry in the result (an anonymous member struct's: its owner's)
  bool isTemplate = false;  // a template or inside one: its members go to no row of their own
  bool isPublic = true;     // the access of the members being read
  bool anonymous = false;   // an unnamed struct or union inside a class: its members are the owner's
  size_t start = 0;         // the definition's first token (for a signature)
  size_t ownerMembers = 0;  // an anonymous member struct's: how many members its owner had before it
};

// Skips a balanced group starting at tokens[i] (an opening bracket); returns the index past it.
size_t skip_group(const std::vector<std::string>& t, size_t i) {
  std::string open = t[i];
  std::string close = open == "{" ? "}" : open == "(" ? ")" : open == "[" ? "]" : ">";
  int depth = 0;
  for (; i < t.size(); i++) {
    if (t[i] == open) depth++;
    else if (t[i] == close && --depth == 0) return i + 1;
  }
  return i;
}

// The data members a member statement declares (none for anything else).
std::vector<ScannedMember> members_of(std::vector<std::string> st, bool is_public) {
  std::vector<ScannedMember> out;
  if (st.empty()) return out;
  static const char* not_fields[] = {"static", "using", "typedef", "friend", "template", "operator", "static_assert"};
  for (const char* w : not_fields)
    if (st[0] == w) return out;
  for (const std::string& tok : st) {
    if (tok == "=" || tok == "{") break;
    if (tok == "operator" || tok == "static" || tok == "typedef" || tok == "friend") return out;  // "inline static"
  }
  // "struct X* p;" names a type; "struct X;" declares one (it has no declarator left).
  if (st[0] == "struct" || st[0] == "class" || st[0] == "union" || st[0] == "enum") st.erase(st.begin());
  // Attributes and type operators are part of the type: their groups are dropped.
  std::vector<std::string> clean;
  for (size_t i = 0; i < st.size(); i++) {
    if (st[i] == "[" && i + 1 < st.size() && st[i + 1] == "[") {
      i = skip_group(st, i) - 1;
      continue;
    }
    static const char* type_ops[] = {"alignas",    "__attribute__", "decltype", "typeof",
                                     "__typeof__", "sizeof",        "alignof"};
    bool op = false;
    for (const char* w : type_ops)
      if (st[i] == w) op = true;
    if (op && i + 1 < st.size() && st[i + 1] == "(") {
      if (st[i] != "alignas" && st[i] != "__attribute__") clean.push_back("decltype_");  // a word of the type
      i = skip_group(st, i + 1) - 1;
      continue;
    }
    clean.push_back(st[i]);
  }
  st = clean;
  // Split into declarators at commas outside brackets; the first holds the type.
  std::vector<std::vector<std::string>> decls(1);
  int depth = 0;
  for (const std::string& tok : st) {
    if (tok == "(" || tok == "[" || tok == "{" || tok == "<") depth++;
    if (tok == ")" || tok == "]" || tok == "}" || tok == ">") depth--;
    if (tok == "," && depth == 0) {
      decls.emplace_back();
      continue;
    }
    decls.back().push_back(tok);
  }
  static const char* type_words[] = {"int", "char", "short", "long", "unsigned", "signed", "bool"};
  for (size_t n = 0; n < decls.size(); n++) {
    const std::vector<std::string>& d = decls[n];
    ScannedMember m{ScannedMember::ADDRESSED, "", "", "", is_public};
    std::vector<std::string> words;
    bool grouped = false;  // after "(*name)": a parenthesis is its parameter list
    for (size_t k = 0; k < d.size(); k++) {
      const std::string& tok = d[k];
      if (tok == "=" || tok == "[" || tok == "{") break;
      if (tok == "(" && grouped) {
        k = skip_group(d, k) - 1;
        continue;
      }
      if (tok == "(") {
        // "(*name)", "(&name)" or "(C::*name)": a pointer to a function or an array; a parenthesis
        // after anything else declares a function.
        bool pointer = k + 1 < d.size() && (d[k + 1] == "*" || d[k + 1] == "&" || d[k + 1] == "&&" ||
                                            (k + 2 < d.size() && d[k + 2] == "::"));
        if (!pointer) return {};
        size_t e = skip_group(d, k);
        for (size_t q = k + 1; q + 1 < e; q++)
          if (is_ident(d[q]) && !(q + 1 < e && d[q + 1] == "::")) m.name = d[q];
        if (!m.name.empty()) words.push_back(m.name);
        grouped = true;
        k = e - 1;
        continue;
      }
      if (tok == "&" || tok == "&&") m.kind = ScannedMember::REFERENCE;
      if (tok == ":") {
        std::string width;
        for (size_t q = k + 1; q < d.size() && d[q] != "=" && d[q] != "{"; q++) width += d[q];
        m.kind = is_number(width) ? ScannedMember::BIT_FIELD : ScannedMember::UNDESCRIBED;
        m.detail = width;
        bool type_word = false;
        for (const char* w : type_words)
          if (!words.empty() && words.back() == w) type_word = true;
        if (n == 0 && (words.size() < 2 || type_word)) {  // "unsigned : 3": no name
          for (const std::string& w : words) m.type += (m.type.empty() ? "" : " ") + w;
          m.name.clear();
          words.push_back("");
        }
        break;
      }
      if (is_ident(tok) && tok != "const" && tok != "volatile" && tok != "mutable") {
        words.push_back(tok);
        m.name = tok;
      }
    }
    // A lone word ("int;") or a type with no declarator is no member.
    if (n == 0 && words.size() < 2) return {};
    if (!m.name.empty() || m.kind != ScannedMember::ADDRESSED) out.push_back(m);
  }
  return out;
}

// The names a template's parameters give its instances ("T, N, Ns..."), and the parameters with
// their defaults left out; false when a parameter has no name.
bool template_parameters(const std::vector<std::string>& header, std::string* params, std::string* args) {
  std::vector<std::vector<std::string>> list(1);
  int depth = 0;
  for (const std::string& tok : header) {
    if (tok == "<" || tok == "(" || tok == "[" || tok == "{") depth++;
    if (tok == ">" || tok == ")" || tok == "]" || tok == "}") depth--;
    if (tok == "," && depth == 0) {
      list.emplace_back();
      continue;
    }
    list.back().push_back(tok);
  }
  if (header.empty()) list.clear();
  static const char* keywords[] = {"class", "typename", "template", "int",  "unsigned", "signed", "char",
                                   "bool",  "short",    "long",     "auto", "float",    "double"};
  for (const auto& p : list) {
    std::string text, name;
    bool pack = false;
    int names = 0;
    depth = 0;
    for (size_t i = 0; i < p.size(); i++) {
      if (depth == 0 && p[i] == "=") break;
      if (p[i] == "<" || p[i] == "(") depth++;
      if (p[i] == ">" || p[i] == ")") depth--;
      text += (text.empty() ? "" : " ") + p[i];
      if (depth != 0) continue;
      if (p[i].find("...") != std::string::npos || p[i] == ".") pack = true;  // "int..." is one token
      if (is_ident(p[i]) && !(i > 0 && p[i - 1] == "::")) {
        names++;
        name = p[i];
      }
    }
    for (const char* k : keywords)
      if (name == k) names = 0;
    if (names < 2) return false;
    *params += (params->empty() ? "" : ", ") + text;
    *args += (args->empty() ? "" : ", ") + name + (pack ? "..." : "");
  }
  *args = "<" + *args + ">";
  return true;
}

// FNV-1a of the tokens from..to, leaving out the groups listed in skipped (function bodies and
// member initializers: they change no layout).
unsigned long long signature_of(const std::vector<std::string>& t, size_t from, size_t to,
                                const std::vector<std::pair<size_t, size_t>>& skipped) {
  std::vector<std::pair<size_t, size_t>> sorted = skipped;  // nested bodies end before theirs
  std::sort(sorted.begin(), sorted.end());
  unsigned long long h = 1469598103934665603ULL;
  auto mix = [&](const std::string& s) {
    for (char c : s) h = (h ^ (unsigned char)c) * 1099511628211ULL;
    h = (h ^ ' ') * 1099511628211ULL;
  };
  size_t k = 0;
  for (size_t i = from; i < to && i < t.size(); i++) {
    while (k < sorted.size() && sorted[k].second <= i) k++;
    if (k < sorted.size() && sorted[k].first <= i) {
      mix("{}");
      i = sorted[k].second - 1;
      continue;
    }
    mix(t[i]);
  }
  return h;
}
}  // namespace

std::vector<ScannedClass> scan_class_layouts(const std::string& text) {
  std::vector<std::string> t = tokenize(text);
  std::vector<ScannedClass> out;
  std::vector<Scope> scopes;
  std::vector<std::string> statement;              // the member statement being read in a class scope
  std::vector<std::pair<size_t, size_t>> skipped;  // groups no signature covers, in token order
  bool next_is_template = false;
  std::vector<std::string> template_header;
  size_t template_start = 0;
  auto in_class = [&] { return !scopes.empty() && scopes.back().kind == Scope::CLASS; };
  auto in_function = [&] {
    for (const Scope& s : scopes)
      if (s.kind == Scope::OTHER) return true;
    return false;
  };
  auto in_anonymous_namespace = [&] {
    for (const Scope& s : scopes)
      if (s.kind == Scope::NAMESPACE && s.name.empty()) return true;
    return false;
  };
  auto add_members = [&](int index, const std::vector<ScannedMember>& m) {
    if (index >= 0) out[size_t(index)].members.insert(out[size_t(index)].members.end(), m.begin(), m.end());
  };
  size_t i = 0;
  while (i < t.size()) {
    const std::string& tok = t[i];
    if (tok == "template" && i + 1 < t.size() && t[i + 1] == "<") {
      size_t e = skip_group(t, i + 1);
      if (!next_is_template) template_start = i;
      template_header.assign(t.begin() + long(i + 2), t.begin() + long(e > i + 2 ? e - 1 : i + 2));
      i = e;
      next_is_template = true;
      continue;
    }
    if ((tok == "struct" || tok == "class" || tok == "union") && !(i > 0 && t[i - 1] == "enum")) {
      // A definition when a "{" follows the name (after a specialization's arguments, "final" and a
      // base list) before any ";"; an unnamed one inside a class lends its members to the class,
      // one that a typedef names ("typedef struct { ... } Name;") is known by that name.
      bool named = i + 1 < t.size() && is_ident(t[i + 1]);
      std::string class_name = named ? t[i + 1] : "";
      if (!named && i > 0 && t[i - 1] == "typedef" && i + 1 < t.size() && t[i + 1] == "{" && !in_class()) {
        size_t e = skip_group(t, i + 1);
        if (e < t.size() && is_ident(t[e])) class_name = t[e];
      }
      size_t after = named ? i + 2 : i + 1;
      std::string specialization;
      if (named && after < t.size() && t[after] == "<") {
        size_t e = skip_group(t, after);
        for (size_t q = after; q < e; q++) specialization += t[q];
        after = e;
      }
      size_t j = after;
      while (j < t.size() && t[j] != "{" && t[j] != ";" && t[j] != "(" && t[j] != ")" && t[j] != "=") j++;
      bool definition = j < t.size() && t[j] == "{" && (j == after || t[after] == ":" || t[after] == "final");
      if (definition && !named && in_class() && statement.empty()) {
        Scope s{Scope::CLASS, "", scopes.back().index, scopes.back().isTemplate, tok != "class", true, i};
        if (s.index >= 0) s.ownerMembers = out[size_t(s.index)].members.size();
        scopes.push_back(s);
        next_is_template = false;
        i = j + 1;
        continue;
      }
      if (definition && !class_name.empty() && (!in_function() || !next_is_template)) {
        bool local = in_function();
        bool enclosing_template = false;
        for (const Scope& e : scopes)
          if (e.kind == Scope::CLASS && e.isTemplate) enclosing_template = true;
        std::string name;
        for (const Scope& s : scopes)
          if (!s.name.empty() && s.kind != Scope::OTHER) name += s.name + "::";
        name += class_name;
        Scope s{Scope::CLASS, class_name};
        s.isTemplate = next_is_template || enclosing_template || local;
        s.isPublic = tok != "class";
        s.start = next_is_template ? template_start : i;
        if (!enclosing_template) {
          ScannedClass c;
          c.name = local ? class_name : name;
          c.unitLocal = local || in_anonymous_namespace();
          if (local) {
            c.form = ScannedClass::FUNCTION_LOCAL;
            c.nameable = false;
          } else if (next_is_template || !specialization.empty()) {
            c.form = ScannedClass::TEMPLATE;
            std::string args;
            c.nameable = template_parameters(template_header, &c.templateParameters, &args);
            c.templateArguments = specialization.empty() ? args : specialization;
            c.specialization = !specialization.empty();
          }
          s.index = int(out.size());
          out.push_back(c);
        }
        scopes.push_back(s);
        next_is_template = false;
        template_header.clear();
        i = j + 1;
        continue;
      }
    }
    if (tok == "namespace") {
      size_t j = i + 1;
      std::string name;
      while (j < t.size() && t[j] != "{" && t[j] != ";" && t[j] != "=") name += t[j++];
      if (j < t.size() && t[j] == "{") {
        scopes.push_back({Scope::NAMESPACE, name});
        i = j + 1;
        continue;
      }
    }
    if (in_class()) {
      Scope& cls = scopes.back();
      // Access changes no layout, but only public members of a template can be named from outside.
      if ((tok == "public" || tok == "private" || tok == "protected") && i + 1 < t.size() && t[i + 1] == ":") {
        cls.isPublic = tok == "public";
        i += 2;
        continue;
      }
      if (tok == "}") {
        Scope done = cls;
        scopes.pop_back();
        i++;
        if (done.index >= 0 && out[size_t(done.index)].form != ScannedClass::PLAIN && !done.anonymous)
          out[size_t(done.index)].signature = signature_of(t, done.start, i, skipped);
        if (!in_class()) {
          // Declarators after a class at namespace scope declare variables, not members.
          statement.clear();
          while (i < t.size() && t[i] != ";") i++;
          i++;
          continue;
        }
        if (done.anonymous) {
          // An unnamed struct or union: without a declarator its members are the owner's (already
          // added); with one, its type has no name the generated code could describe it by.
          size_t j = i;
          while (j < t.size() && t[j] != ";") j++;
          std::vector<std::string> rest(t.begin() + long(i), t.begin() + long(j));
          rest.insert(rest.begin(), "unnamed_");
          std::vector<ScannedMember> declared = members_of(rest, true);
          if (!declared.empty() && done.index >= 0) out[size_t(done.index)].members.resize(done.ownerMembers);
          for (const ScannedMember& m : declared)
            add_members(scopes.back().index, {{ScannedMember::UNDESCRIBED, m.name, "", "", m.isPublic}});
          statement.clear();
          i = j + 1;
          continue;
        }
        // A nested class's declarators are members of the class around it: the statement goes on
        // with the nested class's name as its type.
        statement = {done.name};
        continue;
      }
      if (tok == ";") {
        if (!next_is_template) add_members(cls.index, members_of(statement, cls.isPublic));
        statement.clear();
        next_is_template = false;
        i++;
        continue;
      }
      if (tok == "{") {
        bool function = false;
        for (const std::string& s : statement)
          if (s == "(") function = true;
        bool is_enum = !statement.empty() && statement[0] == "enum";
        if (statement.empty()) function = true;
        if (function) {  // a body: the statement ends here; a class in it is local to it
          statement.clear();
          next_is_template = false;
          Scope body{Scope::OTHER, ""};
          body.start = i;
          scopes.push_back(body);
          i++;
          continue;
        }
        size_t e = skip_group(t, i);
        skipped.push_back({i, e});
        if (is_enum) {  // an enumeration's values: declarators may follow
          statement = {"enum_"};
        } else {  // a brace initializer of a member
          statement.push_back("{");
        }
        i = e;
        continue;
      }
      statement.push_back(tok);
      i++;
      continue;
    }
    if (tok == "{") {
      scopes.push_back({Scope::OTHER, ""});
      next_is_template = false;  // the body of a function template
      i++;
      continue;
    }
    if (tok == "}") {
      if (!scopes.empty()) {
        // A method's body changes no layout of its class.
        if (scopes.back().kind == Scope::OTHER && scopes.size() > 1 && scopes[scopes.size() - 2].kind == Scope::CLASS)
          skipped.push_back({scopes.back().start, i + 1});
        scopes.pop_back();
      }
      i++;
      continue;
    }
    if (tok == ";") next_is_template = false;
    i++;
  }
  return out;
}

std::string layout_part_name(const std::string& unit) {
  std::string n = "entling_layout_part_";
  for (char c : unit) n += isalnum((unsigned char)c) ? c : '_';
  return n;
}

namespace {
std::string hex(unsigned long long v) {
  char b[20];
  snprintf(b, sizeof(b), "%016llx", v);
  return b;
}

// The specialization of EntlingLayoutInstance that describes the instances of a class template:
// member by member where the compiler can name them (public members), as undescribed otherwise.
std::string instance_source(const ScannedClass& c) {
  std::string q = " ::" + c.name + c.templateArguments;
  std::string s = "template <" + c.templateParameters + ">\nstruct EntlingLayoutInstance<" + q +
                  "> {\n  static constexpr bool known = true;\n"
                  "  static void add(EntlingLayoutRows& rows, const char* self) {\n"
                  "    rows.addClass(self, static_cast<" +
                  q + "*>(nullptr));\n";
  for (const ScannedMember& m : c.members) {
    std::string f = "\"" + m.name + "\"";
    if (m.kind == ScannedMember::BIT_FIELD && m.name.empty())
      s += "    rows.addBitField(self, \"\", \"" + m.type + "\", " + m.detail + ");\n";
    else if (m.kind == ScannedMember::UNDESCRIBED || !m.isPublic) s += "    rows.addUndescribed(self, " + f + ");\n";
    else if (m.kind == ScannedMember::ADDRESSED)
      s += "    rows.addMember(self, " + f + ", &" + q + "::" + m.name + ");\n";
    else if (m.kind == ScannedMember::BIT_FIELD)
      s += "    rows.addBitField(self, " + f + ", EntlingLayoutType<decltype(" + q + "::" + m.name + ")>{}, " +
           m.detail + ");\n";
    else s += "    rows.addReference(self, " + f + ", EntlingLayoutType<decltype(" + q + "::" + m.name + ")>{});\n";
  }
  return s + "  }\n};\n";
}
}  // namespace

std::string layout_part_source(const std::string& part, const std::vector<ScannedClass>& classes,
                               const std::string& unit, const std::vector<ScannedClass>& reached) {
  std::string local = unit.empty() ? "" : " (local to " + unit + ")";
  std::string items, rows, instances, signatures;
  int n = 0;
  auto next_item = [&](const std::string& what) {
    items += "template struct " + what + ";\n";
    return "entling_layout_item(EntlingLayoutTag<EntlingLayoutUnit, " + std::to_string(n++) + ">{})";
  };
  auto tag = [&] { return "EntlingLayoutUnit, " + std::to_string(n); };
  for (const ScannedClass& c : reached)
    if (c.form == ScannedClass::TEMPLATE && c.nameable) instances += instance_source(c);
  // Classes local to functions have no name the generated code could use: one signature row per
  // name (two of one name in a unit share it).
  std::vector<std::pair<std::string, unsigned long long>> function_local;
  for (const ScannedClass& c : classes) {
    std::string shown = c.name + (c.unitLocal ? local : "");
    if (c.form == ScannedClass::FUNCTION_LOCAL) {
      std::string owner = "function-local " + shown;
      auto it = function_local.begin();
      while (it != function_local.end() && it->first != owner) ++it;
      if (it == function_local.end()) function_local.push_back({owner, c.signature});
      else it->second = it->second * 1099511628211ULL ^ c.signature;
      continue;
    }
    if (c.form == ScannedClass::TEMPLATE) {
      // A template whose instances cannot be named is refused as changed: nothing describes them.
      std::string owner =
          "template " + c.name + (c.specialization ? c.templateArguments : "") + (c.unitLocal ? local : "");
      signatures += "  rows.addSignature(\"" + owner + "\", \"" + hex(c.signature) + "\");\n";
      if (!c.nameable) signatures += "  rows.addUndescribed(\"" + owner + "\", \"its instances\");\n";
      if (c.nameable) instances += instance_source(c);
      continue;
    }
    std::string q = "::" + c.name, o = "\"" + shown + "\"";
    rows += "  rows.addClass(" + o + ", " + next_item("EntlingLayoutClassItem<" + tag() + ", " + q + ">") + ");\n";
    for (const ScannedMember& m : c.members) {
      std::string f = "\"" + m.name + "\"";
      switch (m.kind) {
        case ScannedMember::ADDRESSED:
          rows += "  rows.addMember(" + o + ", " + f + ", " +
                  next_item("EntlingLayoutMemberItem<" + tag() + ", &" + q + "::" + m.name + ">") + ");\n";
          break;
        case ScannedMember::BIT_FIELD:
          if (m.name.empty()) {
            rows += "  rows.addBitField(" + o + ", \"\", \"" + m.type + "\", " + m.detail + ");\n";
            break;
          }
          rows += "  rows.addBitField(" + o + ", " + f + ", " +
                  next_item("EntlingLayoutTypeItem<" + tag() + ", decltype(" + q + "::" + m.name + ")>") + ", " +
                  m.detail + ");\n";
          break;
        case ScannedMember::REFERENCE:
          rows += "  rows.addReference(" + o + ", " + f + ", " +
                  next_item("EntlingLayoutTypeItem<" + tag() + ", decltype(" + q + "::" + m.name + ")>") + ");\n";
          break;
        case ScannedMember::UNDESCRIBED:
          rows += "  rows.addUndescribed(" + o + ", " + f + ");\n";
          break;
      }
    }
  }
  for (const auto& l : function_local)
    signatures += "  rows.addSignature(\"" + l.first + "\", \"" + hex(l.second) + "\");\n";
  return "// Generated from the classes of this unit's sources by entling_layout_gen: do not edit.\n"
         "#include \"game/entlingLayout.h\"\n"
         "namespace {\nstruct EntlingLayoutUnit;\n}\n" +
         items + instances + "int " + part +
         "(EntlingLayoutRow* out, int capacity) {\n  EntlingLayoutRows rows{out, capacity, \"" + unit + "\"};\n" +
         rows + signatures + "  rows.describeInstances();\n  return rows.count;\n}\n";
}
