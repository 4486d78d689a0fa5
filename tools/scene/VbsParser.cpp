// The VBScript interpreter's lexer and parser: the script's text to tokens, then to the tree the walker
// (VbsInterpreter.cpp) runs. Keywords and names ignore letter case; every syntax error carries its line.
#include "scene/VbsEngine.h"

namespace zpx_script::vbs_engine
{
// --- Lexer ---

enum class TOK : uint8_t
{
    End,
    Newline,
    // Kept apart from Newline because a one-line If runs past colons but ends at the line's end.
    Colon,
    Number,
    String,
    // Keywords come out as names too. The lexer doesn't sort them, so the parser decides by
    // position, and a reserved word can still be a member's name after a dot.
    Name,
    Op,
};

// Which fields count depends on Kind: Lower is filled for names alone, Number and Whole for
// numbers alone. The other kinds leave them at their defaults.
struct TOKEN
{
    TOK Kind = TOK::End;
    std::string Text;  // as written (an operator's characters)
    std::string Lower; // names: letter case folded
    double Number = 0.0;
    // True for plain digits and for hex. A point or an exponent clears it, so 1 and 1.0 hold the
    // same double but can still be told apart.
    bool Whole = false;
    int Line = 1;
};

// Turns the whole text into tokens in one pass, with i as the read position. Each branch either
// moves i past what it took and continues, or reports an error. The list always closes with a
// Newline and an End, and the parser relies on that End being last.
std::vector<TOKEN> Vbs_Lex(const std::string& text)
{
    std::vector<TOKEN> out;
    int line = 1;
    size_t i = 0;
    const size_t n = text.size();
    auto push = [&](TOK kind, std::string t)
    {
        TOKEN token;
        token.Kind = kind;
        token.Text = std::move(t);
        // Reads the running line count at the time of the push, so a token must be pushed before
        // line moves on.
        token.Line = line;
        out.push_back(std::move(token));
    };
    while (i < n)
    {
        char c = text[i];
        if (c == '\n')
        {
            // Pushed before the count goes up, so the Newline token belongs to the line it ends.
            push(TOK::Newline, "\n");
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        if (c == '\'')
        {
            // Stops in front of the newline rather than after it, so that a statement followed by
            // a comment still gets its Newline token.
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == ':')
        {
            push(TOK::Colon, ":");
            ++i;
            continue;
        }
        // A line continued: "_" at the end of a line.
        if (c == '_' && (i + 1 == n || !(std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')))
        {
            // Only blanks may follow the "_". The newline is then swallowed without a token, so
            // the parser sees one long statement, while line still goes up to keep later errors on
            // the right line. Anything else after it, even a comment or the end of the text, is an
            // error.
            size_t j = i + 1;
            while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r'))
                ++j;
            if (j < n && text[j] == '\n')
            {
                ++line;
                i = j + 1;
                continue;
            }
            Vbs_Syntax(line, "Invalid character '_'");
        }
        if (c == '"')
        {
            std::string s;
            ++i;
            for (;;)
            {
                // A string can't run over a line end, so a missing quote is reported on its own
                // line instead of swallowing the script up to the next quote.
                if (i >= n || text[i] == '\n')
                    Vbs_Syntax(line, "Unterminated string constant");
                if (text[i] == '"')
                {
                    // Two quotes in a row stand for one inside the string: "a""b" gives a"b. A
                    // quote with anything else behind it closes the string.
                    if (i + 1 < n && text[i + 1] == '"')
                    {
                        s += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += text[i++];
            }
            push(TOK::String, std::move(s));
            continue;
        }
        // Needs a hex digit after "&h"; otherwise the "&" falls through to the operators and means
        // concatenation.
        if (c == '&' && i + 1 < n && (text[i + 1] == 'h' || text[i + 1] == 'H') && i + 2 < n &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            size_t j = i + 2;
            while (j < n && std::isxdigit(static_cast<unsigned char>(text[j])))
                ++j;
            // An "&" right behind the digits is part of the literal. In &hFF& it is stepped over
            // here and cut from the body below, so the parser doesn't take it for a concatenation.
            if (j < n && text[j] == '&')
                ++j;
            double value = 0.0;
            std::string body = text.substr(i, j - i);
            if (!body.empty() && body.back() == '&')
                body.pop_back();
            if (!Vbs_Parse_Number(body, value))
                Vbs_Syntax(line, "Overflow in the number " + body);
            push(TOK::Number, body);
            out.back().Number = value;
            out.back().Whole = true;
            i = j;
            continue;
        }
        // A leading point counts as a number only with a digit behind it: .5 is a number, while
        // the point in .Name stays an operator for member access.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            size_t j = i;
            bool whole = true;
            while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            if (j < n && text[j] == '.')
            {
                whole = false;
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
                    ++j;
            }
            if (j < n && (text[j] == 'e' || text[j] == 'E'))
            {
                // The exponent is looked at through k first and taken only if a digit follows. 1e3
                // and 1e-3 are read whole; in 1else the number is just 1 and "else" is left as a
                // name.
                size_t k = j + 1;
                if (k < n && (text[k] == '+' || text[k] == '-'))
                    ++k;
                if (k < n && std::isdigit(static_cast<unsigned char>(text[k])))
                {
                    whole = false;
                    j = k;
                    while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
                        ++j;
                }
            }
            std::string body = text.substr(i, j - i);
            double value = std::strtod(body.c_str(), nullptr);
            // strtod gives infinity for a value too large for a double, such as 1e400, and that
            // becomes a syntax error here instead of reaching the tree.
            if (!std::isfinite(value))
                Vbs_Syntax(line, "Overflow in the number " + body);
            push(TOK::Number, body);
            out.back().Number = value;
            out.back().Whole = whole;
            i = j;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)))
        {
            // An underscore inside or at the end belongs to the name. A continuation therefore
            // needs a blank before its "_": "total_" at a line's end is simply a name.
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
                ++j;
            std::string name = text.substr(i, j - i);
            std::string lower = Vbs_Lower(name);
            i = j;
            // Tested on the complete word, so "remark" stays a name. As with the apostrophe, the
            // newline is left for the main loop.
            if (lower == "rem")
            {
                while (i < n && text[i] != '\n')
                    ++i;
                continue;
            }
            push(TOK::Name, name);
            out.back().Lower = lower;
            continue;
        }
        // Tried before the single characters; otherwise "<=" would come out as "<" and "=" and the
        // parser would never see the combined operator.
        static const char* const kVbs_Two_Char_Ops[] = {"<>", "<=", ">="};
        bool two = false;
        for (const char* op : kVbs_Two_Char_Ops)
            if (i + 1 < n && text[i] == op[0] && text[i + 1] == op[1])
            {
                push(TOK::Op, op);
                i += 2;
                two = true;
                break;
            }
        if (two)
            continue;
        if (std::strchr("+-*/\\^&=<>(),.", c) != nullptr)
        {
            push(TOK::Op, std::string(1, c));
            ++i;
            continue;
        }
        // A control character is shown by its code, for example \x01 for byte 1, since printing it
        // raw would leave the message unreadable.
        char shown[16];
        std::snprintf(shown, sizeof shown, (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? "\\x%02X" : "%c",
                      static_cast<unsigned char>(c));
        Vbs_Syntax(line, std::string("Invalid character '") + shown + "'");
    }
    // Ends a last line that has no newline of its own, so its statement closes like the others.
    // The End behind it gives the parser a token to rest on when it looks or steps too far.
    push(TOK::Newline, "\n");
    push(TOK::End, "");
    return out;
}

// --- Parser ---


const std::set<std::string> kVbs_Reserved = {
    "and",     "or",     "not",   "xor",   "eqv",      "imp",      "mod",   "is",     "then",     "else",
    "elseif",  "end",    "if",    "for",   "next",     "to",       "step",  "each",   "in",       "do",
    "loop",    "while",  "until", "wend",  "sub",      "function", "dim",   "redim",  "set",      "call",
    "exit",    "select", "case",  "const", "preserve", "byval",    "byref", "option", "explicit", "public",
    "private", "let",    "on",    "with",  "class",    "new",
};

// A recursive descent parser that goes through the tokens once and never steps back; one method
// handles one construct or one precedence level and leaves m_At just behind what it read.
// Statements and expressions are returned as trees, while procedures and classes go into the
// caller's maps. The code after an error call counts on Vbs_Syntax not returning.
class VBS_PARSER
{
public:
    // The list must not be empty and must end in an End token, as Vbs_Lex delivers it: Peek
    // computes size() - 1, and the block loops stop on End.
    explicit VBS_PARSER(std::vector<TOKEN> tokens) : m_Tokens(std::move(tokens)) {}

    // Returns only the statements outside procedures and classes. The maps are not cleared first,
    // so a name already in them counts as redefined, and after an error they may hold what was
    // read before it.
    BLOCK Parse_Program(std::map<std::string, PROC>& procs, std::map<std::string, CLASS_DEF>& classes)
    {
        m_Procs = &procs;
        m_Classes = &classes;
        // With no ending words the block runs to the End token, so a stray Loop or Next isn't
        // taken as a closer but reaches Parse_Statement, which rejects it as a reserved word.
        BLOCK block = Parse_Block({}, true);
        if (Peek().Kind != TOK::End)
            Vbs_Syntax(Peek().Line, "Expected statement, found '" + Peek().Text + "'");
        return block;
    }

private:
    std::vector<TOKEN> m_Tokens;
    size_t m_At = 0;
    // Number of DEPTH_GUARDs alive. Blocks, expressions, Not and signs all count into this one
    // total.
    int m_Depth = 0;
    int m_With = 0; // With blocks open around the statement being read: a leading "." names their object
    std::map<std::string, PROC>* m_Procs = nullptr;
    std::map<std::string, CLASS_DEF>* m_Classes = nullptr;

    // The program's own block takes the first level and an expression in it the second, so x =
    // (((...))) may have 198 parentheses: the 199th would bring the count to 201.
    static constexpr int kVbs_Deepest = 200; // nested expressions and blocks
    // Expression trees are walked (and freed) recursively: a chain like "1 + 1 + ... + 1" is bounded too.
    static constexpr int kVbs_Deepest_Tree = 1000;

    // Gives a node a depth one above its deepest child. This catches what m_Depth can't see: a + b
    // + c is built by a loop without nesting calls, yet the tree grows by a level with each
    // operator, as it does in a.b.c.
    void Set_Depth(EXPR& expr, int below)
    {
        expr.Depth = below + 1;
        if (expr.Depth > kVbs_Deepest_Tree)
            Vbs_Syntax(expr.Line, "The expression is too long");
    }

    // Raises the count for the lifetime of a local object, so that each return path gives the
    // level back; Parse_Block alone has several.
    struct DEPTH_GUARD
    {
        VBS_PARSER& Parser;
        DEPTH_GUARD(VBS_PARSER& parser, int line) : Parser(parser)
        {
            if (++Parser.m_Depth > kVbs_Deepest)
                Vbs_Syntax(line, "The script nests too deeply");
        }
        ~DEPTH_GUARD() { --Parser.m_Depth; }
    };

    // Looking beyond the list yields the End token. The reference points into m_Tokens, which
    // doesn't change while parsing, so callers may go on using a token after Next() has moved past
    // it.
    const TOKEN& Peek(size_t ahead = 0) const
    {
        size_t at = std::min(m_At + ahead, m_Tokens.size() - 1);
        return m_Tokens[at];
    }
    // Returns the token it steps over. On the last token it stays put, so End can be read any
    // number of times and m_At never leaves the list.
    const TOKEN& Next()
    {
        const TOKEN& token = m_Tokens[m_At];
        if (m_At + 1 < m_Tokens.size())
            ++m_At;
        return token;
    }
    // The word must be given in lower case, as it is compared with the folded name. The Kind test
    // keeps a string such as "loop" from passing for a keyword.
    bool Is_Word(const char* word, size_t ahead = 0) const
    {
        return Peek(ahead).Kind == TOK::Name && Peek(ahead).Lower == word;
    }
    bool Is_Op(const char* op) const { return Peek().Kind == TOK::Op && Peek().Text == op; }
    bool Accept_Word(const char* word)
    {
        if (!Is_Word(word))
            return false;
        Next();
        return true;
    }
    bool Accept_Op(const char* op)
    {
        if (!Is_Op(op))
            return false;
        Next();
        return true;
    }
    void Expect_Word(const char* word)
    {
        if (!Accept_Word(word))
        {
            // The first letter is raised for the message only: "wend" is reported as Expected
            // 'Wend'. The line is that of the token found instead, which may be well below the
            // place where the word was left out.
            std::string shown = word;
            shown[0] = char(std::toupper(static_cast<unsigned char>(shown[0])));
            Vbs_Syntax(Peek().Line, "Expected '" + shown + "'");
        }
    }
    void Expect_Op(const char* op)
    {
        if (!Accept_Op(op))
            Vbs_Syntax(Peek().Line, std::string("Expected '") + op + "'");
    }
    // Else is included because in "If a Then b = 1 Else c = 2" it directly follows a statement.
    // End is not, so a closing "End If" needs a newline or a colon before it.
    bool At_Statement_End() const
    {
        return Peek().Kind == TOK::Newline || Peek().Kind == TOK::Colon || Peek().Kind == TOK::End || Is_Word("else");
    }
    // Only checks. The newline or colon stays unread, and the loop that called for the statement
    // skips it.
    void Expect_Statement_End()
    {
        if (!At_Statement_End())
            Vbs_Syntax(Peek().Line, "Expected end of statement");
    }
    std::string Expect_Identifier()
    {
        const TOKEN& token = Peek();
        // Words such as property, get, error, resume and goto are not in the reserved set. They
        // have meaning only where the parser asks for them and may be used as names elsewhere.
        if (token.Kind != TOK::Name || kVbs_Reserved.count(token.Lower) != 0)
            Vbs_Syntax(token.Line, "Expected identifier");
        Next();
        // The folded spelling is returned, which is what makes names match regardless of letter
        // case. Callers that need the spelling for messages take Peek().Text before this call.
        return token.Lower;
    }

    // Statements up to one of the words that end a block (at the start of a statement).
    BLOCK Parse_Block(const std::set<std::string>& enders, bool top)
    {
        DEPTH_GUARD guard(*this, Peek().Line);
        BLOCK block;
        for (;;)
        {
            // Empty lines and doubled colons vanish here and leave no statement in the tree.
            while (Peek().Kind == TOK::Newline || Peek().Kind == TOK::Colon)
                Next();
            const TOKEN& token = Peek();
            // Running out of text is no error at this point. The caller then asks for its closing
            // word and fails there, so a missing Wend is reported as Expected 'Wend'.
            if (token.Kind == TOK::End)
                return block;
            // The ending word is left unread, so the caller can see which one it was: Parse_If has
            // to tell ElseIf, Else and End apart. For "end" the caller also checks the second
            // word, so a Sub closed by End If is refused.
            if (token.Kind == TOK::Name && enders.count(token.Lower) != 0)
                return block;
            // Outside a class the scope word before Sub or Function is skipped and not recorded.
            // Before anything else it stays, and Parse_Statement reads it as a declaration of
            // variables.
            if (token.Kind == TOK::Name && (token.Lower == "public" || token.Lower == "private") &&
                (Is_Word("sub", 1) || Is_Word("function", 1)))
                Next();
            if (Is_Word("sub") || Is_Word("function"))
            {
                if (!top)
                    Vbs_Syntax(token.Line, "A Sub or Function is declared only outside others and outside blocks");
                // The procedure goes into m_Procs, not into the block, so nothing marks its place
                // among the statements.
                Parse_Proc();
                continue;
            }
            if (Is_Word("class"))
            {
                if (!top)
                    Vbs_Syntax(token.Line, "A Class is declared only outside procedures and blocks");
                Parse_Class();
                continue;
            }
            block.push_back(Parse_Statement());
            Expect_Statement_End();
        }
    }

    // The name, the parameters and the body of a procedure, up to its "End <end_word>".
    PROC Read_Proc(bool function, const char* end_word)
    {
        // Expects the Sub, Function or Property word to be consumed already and the name to be
        // next. The parentheses may be missing altogether, and an empty pair means the same.
        PROC proc;
        proc.Line = Peek().Line;
        proc.Function = function;
        proc.Shown = Peek().Text;
        proc.Name = Expect_Identifier();
        if (Accept_Op("("))
        {
            if (!Is_Op(")"))
                do
                {
                    // Without a keyword a parameter goes by reference, just as with ByRef. By_Val
                    // gets one entry for each name in Params, so the two lists share their index.
                    bool by_val = false;
                    if (Accept_Word("byval"))
                        by_val = true;
                    else
                        (void)Accept_Word("byref");
                    std::string name = Expect_Identifier();
                    // Compares folded names, so (A, a) counts as a repetition.
                    if (std::find(proc.Params.begin(), proc.Params.end(), name) != proc.Params.end())
                        Vbs_Syntax(proc.Line, "Name redefined: '" + name + "'");
                    proc.Params.push_back(name);
                    proc.By_Val.push_back(by_val);
                } while (Accept_Op(","));
            Expect_Op(")");
        }
        proc.Body = Parse_Block({"end"}, false);
        Expect_Word("end");
        Expect_Word(end_word);
        return proc;
    }

    void Parse_Proc()
    {
        const bool function = Next().Lower == "function";
        PROC proc = Read_Proc(function, function ? "function" : "sub");
        // Procedures and classes share one set of names. Parse_Class makes the matching test, so a
        // clash is found whichever of the two comes first.
        if (m_Procs->count(proc.Name) != 0 || m_Classes->count(proc.Name) != 0)
            Vbs_Syntax(proc.Line, "Name redefined: '" + proc.Shown + "'");
        std::string name = proc.Name;
        (*m_Procs)[name] = std::move(proc);
    }

    // Gathers all members in a local definition and stores it only after End Class, so a class
    // that breaks off with an error never appears in the map.
    void Parse_Class()
    {
        Next(); // Class
        CLASS_DEF def;
        const int line = Peek().Line;
        def.Shown = Peek().Text;
        const std::string name = Expect_Identifier();
        Expect_Statement_End();
        // Adds a method or a property accessor to its map. Get, Let and Set of one name live in
        // separate maps and may stand side by side, while a second one of the same kind is
        // refused, and so is an accessor with a method's name. The maps are told apart by address.
        auto add = [&](std::map<std::string, PROC>& into, PROC proc, bool is_private)
        {
            if (into.count(proc.Name) != 0 ||
                (&into != &def.Letters && &into != &def.Setters && &into != &def.Getters &&
                 (def.Getters.count(proc.Name) != 0 || def.Letters.count(proc.Name) != 0)) ||
                (&into != &def.Methods && def.Methods.count(proc.Name) != 0))
                Vbs_Syntax(proc.Line, "Name redefined: '" + proc.Shown + "'");
            if (is_private)
                def.Private.insert(proc.Name);
            std::string key = proc.Name;
            into[key] = std::move(proc);
        };
        for (;;)
        {
            while (Peek().Kind == TOK::Newline || Peek().Kind == TOK::Colon)
                Next();
            const TOKEN& token = Peek();
            const int at = token.Line;
            if (token.Kind == TOK::End)
                Vbs_Syntax(at, "Expected 'End Class'");
            if (Accept_Word("end"))
            {
                Expect_Word("class");
                break;
            }
            // scoped records that Public or Private was written, because such a word can introduce
            // variables by itself: "Private x" needs no Dim, a bare "x" does.
            bool is_private = false, scoped = false;
            if (Is_Word("public") || Is_Word("private"))
            {
                is_private = Next().Lower == "private";
                scoped = true;
                (void)Accept_Word("default");
            }
            if (Is_Word("sub") || Is_Word("function"))
            {
                const bool function = Next().Lower == "function";
                add(def.Methods, Read_Proc(function, function ? "function" : "sub"), is_private);
            }
            else if (Accept_Word("property"))
            {
                // Read from the token directly because let and set are reserved words, which
                // Expect_Identifier would refuse.
                const std::string kind = Peek().Kind == TOK::Name ? Peek().Lower : "";
                if (kind != "get" && kind != "let" && kind != "set")
                    Vbs_Syntax(at, "Expected 'Get', 'Let' or 'Set'");
                Next();
                // Get is read as a function, the other two as subs. All three close with End
                // Property, whatever their kind.
                PROC proc = Read_Proc(kind == "get", "property");
                proc.Property = true;
                // In Property Let Item(key, value) the assigned value arrives as the last
                // parameter, so an empty parameter list leaves it no place.
                if (kind != "get" && proc.Params.empty())
                    Vbs_Syntax(at, "Property Let and Property Set take the value as their last argument");
                add(kind == "get"   ? def.Getters
                    : kind == "let" ? def.Letters
                                    : def.Setters,
                    std::move(proc), is_private);
            }
            else
            {
                if (!scoped)
                    Expect_Word("dim");
                auto vars = Parse_Dim(STMT_KIND::Dim, at);
                for (const std::string& var : vars->Names)
                {
                    if (def.Methods.count(var) != 0 || def.Getters.count(var) != 0 || def.Letters.count(var) != 0)
                        Vbs_Syntax(at, "Name redefined: '" + var + "'");
                    // One entry of def.Vars is a whole declaration that may carry several names,
                    // so the search goes through the names of each earlier entry.
                    for (const auto& earlier : def.Vars)
                        if (std::find(earlier->Names.begin(), earlier->Names.end(), var) != earlier->Names.end())
                            Vbs_Syntax(at, "Name redefined: '" + var + "'");
                    if (is_private)
                        def.Private.insert(var);
                }
                def.Vars.push_back(std::move(vars));
            }
            Expect_Statement_End();
        }
        if (m_Classes->count(name) != 0 || m_Procs->count(name) != 0)
            Vbs_Syntax(line, "Name redefined: '" + def.Shown + "'");
        (*m_Classes)[name] = std::move(def);
    }

    std::unique_ptr<STMT> Make(STMT_KIND kind, int line)
    {
        auto stmt = std::make_unique<STMT>();
        stmt->Kind = kind;
        stmt->Line = line;
        return stmt;
    }

    // Reads one statement and leaves its terminator unread; Parse_Block or Parse_Line_Block checks
    // that. Keywords are tried first, and what begins with none of them is taken as an assignment
    // or a call.
    std::unique_ptr<STMT> Parse_Statement()
    {
        const TOKEN& token = Peek();
        int line = token.Line;
        if (token.Kind != TOK::Name && !(m_With > 0 && Is_Op(".")))
            Vbs_Syntax(line, "Expected statement");
        // Empty when the statement starts with "." inside a With block, since an operator has no
        // folded name. Such a statement matches no keyword and drops to the assignment or call at
        // the end.
        const std::string word = token.Lower;
        if (word == "dim" || word == "public" || word == "private")
        {
            Next();
            return Parse_Dim(STMT_KIND::Dim, line);
        }
        if (word == "redim")
        {
            Next();
            bool preserve = Accept_Word("preserve");
            auto stmt = Parse_Dim(STMT_KIND::ReDim, line);
            stmt->Preserve = preserve;
            return stmt;
        }
        if (word == "const")
        {
            Next();
            auto stmt = Make(STMT_KIND::Const, line);
            do
            {
                // Names and Values grow together: Const A = 1, B = 2 gives two entries in each,
                // matched by index.
                stmt->Names.push_back(Expect_Identifier());
                Expect_Op("=");
                stmt->Values.push_back(Parse_Expression());
            } while (Accept_Op(","));
            return stmt;
        }
        if (word == "option")
        {
            Next();
            Expect_Word("explicit");
            return Make(STMT_KIND::Option_Explicit, line);
        }
        if (word == "set")
        {
            Next();
            auto stmt = Make(STMT_KIND::Set, line);
            // The target is read as a postfix expression only. A full expression would take the
            // "=" for a comparison and leave nothing to assign.
            stmt->Target = Parse_Postfix();
            Expect_Op("=");
            stmt->Value = Parse_Expression();
            return stmt;
        }
        if (word == "let")
            Next();
        if (word == "call")
        {
            Next();
            auto stmt = Make(STMT_KIND::Call, line);
            EXPR_PTR callee = Parse_Postfix();
            // Takes the outermost call apart into callee and arguments. Unlike in a call without
            // the keyword, the parentheses here just enclose the list, so Call F(a) passes its
            // argument without a "()" node around it.
            if (callee->Kind == EXPR_KIND::Call)
            {
                stmt->Args = std::move(callee->Args);
                stmt->Target = std::move(callee->Left);
            }
            else
                stmt->Target = std::move(callee);
            return stmt;
        }
        if (word == "if")
            return Parse_If();
        if (word == "select")
            return Parse_Select();
        if (word == "for")
            return Parse_For();
        if (word == "do")
            return Parse_Do();
        if (word == "while")
        {
            Next();
            // While...Wend becomes a Do loop with its test at the top, the same tree that Do
            // While...Loop produces.
            auto stmt = Make(STMT_KIND::Do, line);
            stmt->Pre = true;
            stmt->Conds.push_back(Parse_Expression());
            stmt->Blocks.push_back(Parse_Block({"wend"}, false));
            Expect_Word("wend");
            return stmt;
        }
        if (word == "exit")
        {
            Next();
            auto stmt = Make(STMT_KIND::Exit, line);
            const TOKEN& what = Peek();
            if (what.Kind != TOK::Name || (what.Lower != "for" && what.Lower != "do" && what.Lower != "sub" &&
                                           what.Lower != "function" && what.Lower != "property"))
                Vbs_Syntax(line, "Expected 'Do', 'For', 'Sub', 'Function' or 'Property'");
            // The construct to leave is kept as a folded word. It is compared by hand above
            // because for, do, sub and function are reserved and so are no identifiers.
            stmt->Names.push_back(what.Lower);
            Next();
            return stmt;
        }
        if (word == "on")
        {
            Next();
            Expect_Word("error");
            auto stmt = Make(STMT_KIND::On_Error, line);
            if (Accept_Word("resume"))
            {
                Expect_Word("next");
                // Pre is reused here: set for Resume Next, left unset for GoTo 0.
                stmt->Pre = true;
                return stmt;
            }
            Expect_Word("goto");
            if (Peek().Kind != TOK::Number || Peek().Number != 0)
                Vbs_Syntax(line, "Expected '0': On Error GoTo takes no label in VBScript");
            Next();
            return stmt;
        }
        if (word == "with")
        {
            Next();
            auto stmt = Make(STMT_KIND::With, line);
            // Read before m_With goes up, so in "With .Child" the dot still means the object of
            // the enclosing With, and is an error if there is none.
            stmt->Value = Parse_Expression();
            // A count rather than a flag, because after an inner End With the outer block's object
            // must be reachable again. Procedures can't be declared inside blocks, so their bodies
            // always start at zero.
            ++m_With;
            stmt->Blocks.push_back(Parse_Block({"end"}, false));
            --m_With;
            Expect_Word("end");
            Expect_Word("with");
            return stmt;
        }
        if (kVbs_Reserved.count(word) != 0)
        {
            // Parse_Block handles Class before it gets here, so this message is for a Class in a
            // one-line If, whose statements are read without Parse_Block.
            if (word == "class")
                Vbs_Syntax(line, "A Class is declared only outside procedures and blocks");
            Vbs_Syntax(line, "Expected statement, found '" + token.Text + "'");
        }
        // An assignment, or a call.
        EXPR_PTR target = Parse_Postfix();
        // Only the first "=" assigns. In x = y = 3 the target stops at x, and the rest is read as
        // an expression in which the second "=" compares y with 3.
        if (Accept_Op("="))
        {
            auto stmt = Make(STMT_KIND::Assign, line);
            stmt->Target = std::move(target);
            stmt->Value = Parse_Expression();
            return stmt;
        }
        auto stmt = Make(STMT_KIND::Call, line);
        // "Name (a)" and "Name (a), b": the parentheses belong to the first argument, which then goes by
        // value.
        if (target->Kind == EXPR_KIND::Call && target->Args.size() == 1 &&
            (target->Left->Kind == EXPR_KIND::Name || target->Left->Kind == EXPR_KIND::Member) &&
            (At_Statement_End() || Is_Op(",")))
        {
            // Fetched before the argument is moved out: within one call the order in which
            // arguments are evaluated isn't fixed, and the pointer could already be empty.
            int arg_line = target->Args[0]->Line;
            // Show (a), b reaches this point as the call Show(a) followed by a comma. It becomes
            // Show with two arguments, the first wrapped in a "()" node and the second plain.
            stmt->Args.push_back(Unary("()", std::move(target->Args[0]), arg_line));
            stmt->Target = std::move(target->Left);
            while (Accept_Op(","))
                stmt->Args.push_back(Parse_Expression());
            return stmt;
        }
        if (At_Statement_End())
        {
            // Calls with no argument or several, such as F() and F(a, b), arrive here, and their
            // arguments go over unwrapped.
            if (target->Kind == EXPR_KIND::Call)
            {
                stmt->Args = std::move(target->Args);
                stmt->Target = std::move(target->Left);
            }
            else
                stmt->Target = std::move(target);
            return stmt;
        }
        if (target->Kind != EXPR_KIND::Name && target->Kind != EXPR_KIND::Member)
            Vbs_Syntax(line, "Expected end of statement");
        // Arguments without parentheses, as in Show "x", 2. As the target was read as a postfix
        // expression, "F -1" is a call of F with the argument -1 and not a subtraction.
        stmt->Target = std::move(target);
        do
            stmt->Args.push_back(Parse_Expression());
        while (Accept_Op(","));
        return stmt;
    }

    // Serves Dim, ReDim and class variables. Names, Bounds and Is_Array share their index: for Dim
    // a, b(), c(2, 3) the bounds count 0, 0 and 2, and Is_Array is what sets b apart from the
    // plain variable a.
    std::unique_ptr<STMT> Parse_Dim(STMT_KIND kind, int line)
    {
        auto stmt = Make(kind, line);
        do
        {
            stmt->Names.push_back(Expect_Identifier());
            std::vector<EXPR_PTR> bounds;
            bool is_array = false;
            if (Accept_Op("("))
            {
                is_array = true;
                if (!Is_Op(")"))
                    do
                        bounds.push_back(Parse_Expression());
                    while (Accept_Op(","));
                Expect_Op(")");
            }
            // ReDim has to give a size, so both "ReDim a" and "ReDim a()" are refused, while Dim
            // accepts both forms.
            if (kind == STMT_KIND::ReDim && bounds.empty())
                Vbs_Syntax(line, "Expected '('");
            stmt->Bounds.push_back(std::move(bounds));
            stmt->Is_Array.push_back(is_array);
        } while (Accept_Op(","));
        return stmt;
    }

    // The statements of a one-line If branch, up to Else or the end of the line.
    BLOCK Parse_Line_Block()
    {
        BLOCK block;
        for (;;)
        {
            block.push_back(Parse_Statement());
            if (Peek().Kind == TOK::Colon)
            {
                // Colons before Else or the line's end separate nothing: "If a Then b : Else c"
                // has one statement in its first branch.
                while (Peek().Kind == TOK::Colon)
                    Next();
                if (Peek().Kind == TOK::Newline || Peek().Kind == TOK::End || Is_Word("else"))
                    return block;
                continue;
            }
            if (!At_Statement_End())
                Vbs_Syntax(Peek().Line, "Expected end of statement");
            // The newline or Else is left for the caller. In If a Then If b Then c Else d the
            // inner If sees the Else first and takes it.
            return block;
        }
    }

    std::unique_ptr<STMT> Parse_If()
    {
        int line = Next().Line;
        auto stmt = Make(STMT_KIND::If, line);
        stmt->Conds.push_back(Parse_Expression());
        Expect_Word("then");
        // What follows Then decides the form. A comment there has already been dropped by the
        // lexer, so "If a Then ' note" still opens a block that needs End If.
        if (Peek().Kind != TOK::Newline && Peek().Kind != TOK::Colon && Peek().Kind != TOK::End)
        {
            // One line: If c Then a [: b] [Else d]
            stmt->Blocks.push_back(Parse_Line_Block());
            if (Accept_Word("else"))
                stmt->Blocks.push_back(Parse_Line_Block());
            return stmt;
        }
        // Blocks[i] belongs to Conds[i], and one block more than conditions means an Else: If,
        // ElseIf and Else together give two conditions and three blocks.
        stmt->Blocks.push_back(Parse_Block({"elseif", "else", "end"}, false));
        for (;;)
        {
            if (Accept_Word("elseif"))
            {
                stmt->Conds.push_back(Parse_Expression());
                Expect_Word("then");
                stmt->Blocks.push_back(Parse_Block({"elseif", "else", "end"}, false));
                continue;
            }
            if (Accept_Word("else"))
            {
                // Only "end" closes the Else branch, so a second Else or an ElseIf after it is met
                // as a statement and rejected as a reserved word.
                stmt->Blocks.push_back(Parse_Block({"end"}, false));
                Expect_Word("end");
                Expect_Word("if");
                return stmt;
            }
            Expect_Word("end");
            Expect_Word("if");
            return stmt;
        }
    }

    std::unique_ptr<STMT> Parse_Select()
    {
        int line = Next().Line;
        Expect_Word("case");
        auto stmt = Make(STMT_KIND::Select, line);
        stmt->Value = Parse_Expression();
        Expect_Statement_End();
        // Accept_Word doesn't skip empty lines, so they have to go before the first Case. After
        // each later branch Parse_Block has already done so.
        while (Peek().Kind == TOK::Newline || Peek().Kind == TOK::Colon)
            Next();
        bool had_else = false;
        while (Accept_Word("case"))
        {
            // Case Else must come last; a further Case after it is an error.
            if (had_else)
                Vbs_Syntax(Peek().Line, "Expected 'End'");
            std::vector<CASE_ITEM> items;
            if (Accept_Word("else"))
                had_else = true;
            else
                do
                {
                    // A single value fills Low alone, a range fills both ends: Case 1, 5 To 9
                    // gives one item with just 1 and one from 5 to 9.
                    CASE_ITEM item;
                    item.Low = Parse_Expression();
                    if (Accept_Word("to"))
                        item.High = Parse_Expression();
                    items.push_back(std::move(item));
                } while (Accept_Op(","));
            // Pushed for Case Else as well, with an empty list. That is how the tree marks it, and
            // it keeps Cases and Blocks aligned by index.
            stmt->Cases.push_back(std::move(items));
            stmt->Blocks.push_back(Parse_Block({"case", "end"}, false));
        }
        Expect_Word("end");
        Expect_Word("select");
        return stmt;
    }

    std::unique_ptr<STMT> Parse_For()
    {
        int line = Next().Line;
        if (Accept_Word("each"))
        {
            auto stmt = Make(STMT_KIND::For_Each, line);
            // The loop variable is a plain name; an element or a member can't stand here.
            stmt->Names.push_back(Expect_Identifier());
            Expect_Word("in");
            stmt->From = Parse_Expression();
            stmt->Blocks.push_back(Parse_Block({"next"}, false));
            Expect_Word("next");
            return stmt;
        }
        auto stmt = Make(STMT_KIND::For, line);
        stmt->Names.push_back(Expect_Identifier());
        Expect_Op("=");
        stmt->From = Parse_Expression();
        Expect_Word("to");
        // "to" and "step" are no operators, so each bound's expression stops in front of them by
        // itself.
        stmt->To = Parse_Expression();
        if (Accept_Word("step"))
            stmt->Step = Parse_Expression();
        stmt->Blocks.push_back(Parse_Block({"next"}, false));
        Expect_Word("next");
        // The variable may be repeated after Next, but only the loop's own. Any other name stays
        // unread and fails the check for the statement's end.
        if (Peek().Kind == TOK::Name && Peek().Lower == stmt->Names[0])
            Next();
        return stmt;
    }

    std::unique_ptr<STMT> Parse_Do()
    {
        int line = Next().Line;
        auto stmt = Make(STMT_KIND::Do, line);
        if (Is_Word("while") || Is_Word("until"))
        {
            // Three forms share one node: a test at the top sets Pre, a test at the bottom leaves
            // it unset, and a loop without any test has empty Conds.
            stmt->Pre = true;
            stmt->Until = Next().Lower == "until";
            stmt->Conds.push_back(Parse_Expression());
        }
        stmt->Blocks.push_back(Parse_Block({"loop"}, false));
        Expect_Word("loop");
        if (Is_Word("while") || Is_Word("until"))
        {
            // One test at most: with a condition after Do, another one after Loop is refused.
            if (stmt->Pre)
                Vbs_Syntax(Peek().Line, "Expected end of statement");
            stmt->Until = Next().Lower == "until";
            stmt->Conds.push_back(Parse_Expression());
        }
        return stmt;
    }

    // --- Expressions, lowest precedence first ---

    EXPR_PTR Binary(const std::string& op, EXPR_PTR left, EXPR_PTR right, int line)
    {
        auto expr = std::make_unique<EXPR>();
        expr->Kind = EXPR_KIND::Binary;
        expr->Line = line;
        expr->Name = op;
        // Must come before the moves below, which empty left and right.
        Set_Depth(*expr, std::max(left->Depth, right->Depth));
        expr->Left = std::move(left);
        expr->Right = std::move(right);
        return expr;
    }

    EXPR_PTR Unary(const std::string& op, EXPR_PTR operand, int line)
    {
        auto expr = std::make_unique<EXPR>();
        expr->Kind = EXPR_KIND::Unary;
        expr->Line = line;
        expr->Name = op;
        Set_Depth(*expr, operand->Depth);
        expr->Left = std::move(operand);
        return expr;
    }

    // The entry for a full expression. Parentheses, call arguments and array bounds all come back
    // through here, so each such nesting costs one level of m_Depth.
    EXPR_PTR Parse_Expression()
    {
        DEPTH_GUARD guard(*this, Peek().Line);
        return Parse_Logic(0);
    }

    // imp < eqv < xor < or < and
    EXPR_PTR Parse_Logic(int level)
    {
        // The level is an index into this list, loosest operator first. Each level reads its
        // operands from the next one, so a Or b And c becomes Or(a, And(b, c)). Equal operators
        // group from the left.
        static const char* const kVbs_Logic_Ops[] = {"imp", "eqv", "xor", "or", "and"};
        if (level == 5)
            return Parse_Not();
        EXPR_PTR left = Parse_Logic(level + 1);
        while (Is_Word(kVbs_Logic_Ops[level]))
        {
            int line = Next().Line;
            left = Binary(kVbs_Logic_Ops[level], std::move(left), Parse_Logic(level + 1), line);
        }
        return left;
    }

    EXPR_PTR Parse_Not()
    {
        if (Is_Word("not"))
        {
            // Not calls itself for a repeated Not, so it needs a guard of its own. Its operand
            // includes comparisons: Not a = b means Not (a = b).
            DEPTH_GUARD guard(*this, Peek().Line);
            int line = Next().Line;
            return Unary("not", Parse_Not(), line);
        }
        return Parse_Compare();
    }

    EXPR_PTR Parse_Compare()
    {
        EXPR_PTR left = Parse_Concat();
        for (;;)
        {
            const TOKEN& token = Peek();
            bool op = token.Kind == TOK::Op && (token.Text == "=" || token.Text == "<>" || token.Text == "<" ||
                                                token.Text == ">" || token.Text == "<=" || token.Text == ">=");
            if (!op && !Is_Word("is"))
                return left;
            std::string name = op ? token.Text : "is";
            int line = Next().Line;
            // All comparisons and Is share one level and group from the left, so a = b = c
            // compares the result of a = b with c.
            left = Binary(name, std::move(left), Parse_Concat(), line);
        }
    }

    EXPR_PTR Parse_Concat()
    {
        // Additions are read below this level and so bind tighter: "n" & 1 + 2 joins "n" with the
        // sum 3.
        EXPR_PTR left = Parse_Additive();
        while (Is_Op("&"))
        {
            int line = Next().Line;
            left = Binary("&", std::move(left), Parse_Additive(), line);
        }
        return left;
    }

    EXPR_PTR Parse_Additive()
    {
        EXPR_PTR left = Parse_Mod();
        while (Is_Op("+") || Is_Op("-"))
        {
            const TOKEN& token = Next();
            left = Binary(token.Text, std::move(left), Parse_Mod(), token.Line);
        }
        return left;
    }

    EXPR_PTR Parse_Mod()
    {
        // Mod stands between addition and integer division: 7 Mod 2 * 3 is 7 Mod 6, which is 1.
        EXPR_PTR left = Parse_Int_Div();
        while (Is_Word("mod"))
        {
            int line = Next().Line;
            left = Binary("mod", std::move(left), Parse_Int_Div(), line);
        }
        return left;
    }

    EXPR_PTR Parse_Int_Div()
    {
        EXPR_PTR left = Parse_Multiplicative();
        while (Is_Op("\\"))
        {
            int line = Next().Line;
            left = Binary("\\", std::move(left), Parse_Multiplicative(), line);
        }
        return left;
    }

    EXPR_PTR Parse_Multiplicative()
    {
        EXPR_PTR left = Parse_Negation();
        while (Is_Op("*") || Is_Op("/"))
        {
            const TOKEN& token = Next();
            left = Binary(token.Text, std::move(left), Parse_Negation(), token.Line);
        }
        return left;
    }

    EXPR_PTR Parse_Negation()
    {
        if (Is_Op("-") || Is_Op("+"))
        {
            // Signs can be stacked, each one a further recursive call, so each takes a level. The
            // operand is read down to the power, which makes -2 ^ 2 equal to -(2 ^ 2), or -4.
            DEPTH_GUARD guard(*this, Peek().Line);
            const TOKEN& token = Next();
            return Unary(token.Text, Parse_Negation(), token.Line);
        }
        return Parse_Power();
    }

    EXPR_PTR Parse_Power()
    {
        EXPR_PTR left = Parse_Postfix();
        while (Is_Op("^"))
        {
            int line = Next().Line;
            EXPR_PTR right;
            // A sign is allowed directly after "^" and covers only the postfix expression behind
            // it, so 2 ^ -1 works. The loop groups from the left: 2 ^ 3 ^ 2 is 8 ^ 2, or 64.
            if (Is_Op("-") || Is_Op("+"))
            {
                const TOKEN& token = Next();
                right = Unary(token.Text, Parse_Postfix(), token.Line);
            }
            else
                right = Parse_Postfix();
            left = Binary("^", std::move(left), std::move(right), line);
        }
        return left;
    }

    // Wraps the primary again for each dot or parenthesis, so the last one ends up on top:
    // a.b(1).c is member c of the call of a.b. Literals take neither.
    EXPR_PTR Parse_Postfix()
    {
        EXPR_PTR expr = Parse_Primary();
        for (;;)
        {
            if (Is_Op(".") && expr->Kind != EXPR_KIND::Literal)
            {
                int line = Next().Line;
                // Any name will do here, reserved or not, so obj.Next is a valid member. Only the
                // spelling as written is stored, in Name.
                const TOKEN& name = Peek();
                if (name.Kind != TOK::Name)
                    Vbs_Syntax(line, "Expected identifier");
                Next();
                auto member = std::make_unique<EXPR>();
                member->Kind = EXPR_KIND::Member;
                member->Line = line;
                member->Name = name.Text;
                Set_Depth(*member, expr->Depth);
                member->Left = std::move(expr);
                expr = std::move(member);
                continue;
            }
            if (Is_Op("(") && expr->Kind != EXPR_KIND::Literal)
            {
                int line = Next().Line;
                // The parser builds the same node for a call and for an array element, since a(1)
                // looks alike in both cases.
                auto call = std::make_unique<EXPR>();
                call->Kind = EXPR_KIND::Call;
                call->Line = line;
                // Noted before expr is moved into the node. The call's depth then covers the
                // callee and the deepest argument.
                int below = expr->Depth;
                call->Left = std::move(expr);
                if (!Is_Op(")"))
                    do
                    {
                        call->Args.push_back(Parse_Expression());
                        below = std::max(below, call->Args.back()->Depth);
                    } while (Accept_Op(","));
                Expect_Op(")");
                Set_Depth(*call, below);
                expr = std::move(call);
                continue;
            }
            return expr;
        }
    }

    EXPR_PTR Parse_Primary()
    {
        const TOKEN& token = Peek();
        auto expr = std::make_unique<EXPR>();
        expr->Line = token.Line;
        switch (token.Kind)
        {
        case TOK::Number:
            // Numbers and strings leave Kind as EXPR sets it up. Parse_Postfix tests for Literal,
            // so that starting value matters.
            expr->Value = Vbs_Numeric_Result(token.Number, token.Whole);
            Next();
            return expr;
        case TOK::String:
            expr->Value = VALUE::Of_String(token.Text);
            Next();
            return expr;
        case TOK::Name:
            if (token.Lower == "new")
            {
                Next();
                expr->Kind = EXPR_KIND::New;
                // Taken before Expect_Identifier, which steps on and returns only the folded form.
                // Whether the class exists isn't checked here, so it may be declared further down.
                expr->Name = Peek().Text;
                expr->Lower = Expect_Identifier();
                return expr;
            }
            if (kVbs_Reserved.count(token.Lower) != 0)
                break;
            // Words such as True or Nothing are not reserved, so they come through here as
            // ordinary names.
            expr->Kind = EXPR_KIND::Name;
            expr->Name = token.Text;
            expr->Lower = token.Lower;
            Next();
            return expr;
        case TOK::Op:
            if (token.Text == "." && m_With > 0)
            {
                // ".member" inside With: the member of the With block's object (the "." is read as the member's).
                expr->Kind = EXPR_KIND::Name;
                // For .Count this node becomes the left side of the member Count. Outside a With
                // block the dot gets no such node and ends in the error below.
                expr->Name = "With";
                expr->Lower = kWith_Object;
                return expr;
            }
            if (token.Text == "(")
            {
                // Kept as a node: a variable in parentheses is passed by value.
                int line = Next().Line;
                EXPR_PTR inner = Parse_Expression();
                Expect_Op(")");
                return Unary("()", std::move(inner), line);
            }
            break;
        default:
            break;
        }
        // Reached by tokens that can't begin an operand, such as a newline or a reserved word. No
        // return follows, so this depends on Vbs_Syntax not coming back.
        Vbs_Syntax(token.Line, "Expected expression");
    }
};

// The text is turned into tokens completely before parsing starts, so a bad character near the end
// is reported ahead of a syntax error further up.
BLOCK Vbs_Parse_Program(const std::string& text, std::map<std::string, PROC>& procs,
                        std::map<std::string, CLASS_DEF>& classes)
{
    return VBS_PARSER(Vbs_Lex(text)).Parse_Program(procs, classes);
}
} // namespace zpx_script::vbs_engine
