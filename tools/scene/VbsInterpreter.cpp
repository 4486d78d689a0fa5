// The VBScript interpreter of the script host, run in the sandboxed child like the JScript engine: a lexer,
// a parser to a small tree, and a walker over that tree. It covers what scene scripts use: Dim/ReDim/Const,
// assignment and Set, If/ElseIf/Else, Select Case, For/Next, For Each, Do/Loop and While/Wend, With, Sub and
// Function (arguments by reference unless ByVal), Class (variables, Sub, Function and Property Get/Let/Set
// members, Public and Private, Me, New and Class_Initialize), On Error Resume Next / On Error GoTo 0 with the Err
// object (Number, Description, Source, Clear, Raise), the string, arithmetic, comparison and logical operators, the
// common conversion and string functions, and the properties of the host's "scene" object (names matched exactly).
// Keywords and variable names ignore letter case. Every error carries its script line. Time is bounded by the sandbox's
// processor limit and the host's cancel; memory by kMemory_Limit on texts and arrays and by the sandbox's address-space
// limit.
#include "scene/ScriptHost.h"
#include "scene/ScriptHostParts.h"
#include "scene/VbsEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zpx_script::vbs_engine
{
// --- The interpreter ---

using CELL = std::shared_ptr<VALUE>;

// How a statement ended, handed back as a return value. Run_Block stops at the first result other
// than Normal and returns it. For and For Each take Exit_For, Do takes Exit_Do, and Call_Proc
// drops whatever its body returns. A loop that gets a result meant for something else ends too and
// passes it on, so an Exit For inside a Do that stands in a For leaves both.
enum class FLOW : uint8_t
{
    Normal,
    Exit_For,
    Exit_Do,
    Exit_Proc,
};

// An object of a script's class, created by New_Instance and held through shared_ptr. Variables
// Set to the same object therefore see the same Fields, and a running member keeps its object
// alive through FRAME::Me.
struct INSTANCE
{
    // Points into VBS_MACHINE::Classes, so that map must keep its entries while objects exist.
    // Check_Reach compares this address to decide whether the running code belongs to the object's
    // class.
    const CLASS_DEF* Class = nullptr;
    std::map<std::string, CELL> Fields; // its variables, by lower name
};

// The state of one running procedure. It lives on the C++ stack inside Call_Proc, and m_Frame
// points to the innermost one.
struct FRAME
{
    // Parameters, variables declared or first assigned here and, in a function, its result under
    // the function's own name. A cell for a parameter passed by reference is the caller's own
    // cell, so writing to it changes the caller's variable.
    std::map<std::string, CELL> Locals;
    // Call_Proc sets this before the frame becomes current, so code that finds m_Frame non-null
    // reads Proc without a test.
    const PROC* Proc = nullptr;
    std::shared_ptr<INSTANCE> Me; // the object whose member runs (null: a plain procedure)
    bool Resume_Next = false;     // On Error Resume Next in this procedure
};

// A loop open while it runs, closed however it ends (an error that On Error Resume Next passes over too).
struct LOOP_OPEN
{
    // The machine's m_Loops. The destructor gives the count back when a loop returns, breaks or is
    // unwound by a fault; without that, a later Exit outside any loop would pass the check in Run.
    int& Count;
    explicit LOOP_OPEN(int& count) : Count(count) { ++Count; }
    ~LOOP_OPEN() { --Count; }
    LOOP_OPEN(const LOOP_OPEN&) = delete;
    LOOP_OPEN& operator=(const LOOP_OPEN&) = delete;
};

// Walks the parsed tree. Run_Block and Run carry out statements, Eval computes expressions, and
// both meet in Call_Target and Call_Proc, which run a procedure's body as another block. Variables
// are shared cells looked up by lower-case name. Runtime faults are thrown as VBS_FAULT and caught
// in Run_Block when the current procedure, or the top level, has On Error Resume Next. Procs and
// Classes must be filled before Run_Program.
class VBS_MACHINE
{
public:
    VBS_MACHINE(ZPX_SCRIPT_OBJECT* scene, std::map<int32_t, SCRIPT_VALUE>* written) : m_Scene(scene), m_Written(written)
    {
        // The host's object is an ordinary global that is also listed as a constant, so a script
        // can set its members but an assignment to the name itself ends in "Illegal assignment".
        // Dim scene at the top level fails as well, because the name is already in scope. Inside a
        // procedure a local of that name hides it.
        auto cell = std::make_shared<VALUE>(VALUE::Of_Object(scene));
        m_Globals["scene"] = cell;
        m_Constants.insert("scene");
    }

    // Filled by the parser before the run starts, which lets a script call a procedure above the
    // place where it is written. Keys are lower-case names. FRAME::Proc and INSTANCE::Class point
    // into these two maps.
    std::map<std::string, PROC> Procs;
    std::map<std::string, CLASS_DEF> Classes;

    void Run_Program(const BLOCK& block)
    {
        FLOW flow = Run_Block(block);
        (void)flow; // an Exit at the top level is refused when it runs
    }

private:
    ZPX_SCRIPT_OBJECT* m_Scene;
    // Receives the last value put into each member of m_Scene, by member number. May be null, in
    // which case Put_Member records nothing.
    std::map<int32_t, SCRIPT_VALUE>* m_Written;
    std::map<std::string, CELL> m_Globals;
    std::set<std::string> m_Constants; // global names that cannot be assigned
    // Null while top-level code runs. Scope, Resume_Next and the checks on Exit take null to mean
    // the top level.
    FRAME* m_Frame = nullptr;
    // Set when the Option Explicit statement runs. From then on, reading or assigning an unknown
    // name is an error.
    bool m_Explicit = false;
    // Procedure calls now open, raised and lowered by Call_Proc and compared with
    // kVbs_Deepest_Call.
    int m_Calls = 0;
    // Call_Proc sets this to zero for the body it runs and restores it afterwards, so an Exit For
    // in a procedure is not taken for one that belongs to the caller's loop.
    int m_Loops = 0;                // loops open in the current procedure or at the top
    bool m_Top_Resume_Next = false; // On Error Resume Next at the top level
    std::vector<VALUE> m_With;      // the objects of the With blocks running, innermost last
    // The Err object.
    int32_t m_Err_Number = 0;
    std::string m_Err_Description, m_Err_Source;

    static constexpr int kVbs_Deepest_Call = 200;
    // Blocks and expressions open at once, over all calls: the walker's own stack stays small.
    static constexpr int kVbs_Deepest_Walk = 1000;
    // Raised by each WALK_GUARD, in Run_Block and in Eval. Nested blocks, nested expressions and
    // calls all draw on this one budget, so a deep expression inside deep recursion is stopped as
    // well.
    int m_Walk = 0;

    // Counts one level of C++ recursion for as long as it lives. Place it at the start of any
    // further method that can recurse through the tree; otherwise a deeply nested script could
    // exhaust the real stack, which cannot be reported as a script error.
    struct WALK_GUARD
    {
        VBS_MACHINE& Machine;
        WALK_GUARD(VBS_MACHINE& machine, int line) : Machine(machine)
        {
            if (++Machine.m_Walk > kVbs_Deepest_Walk)
            {
                // The destructor does not run for an object whose constructor throws, so the count
                // is taken back here. Without this line each refused level would stay counted, and
                // a script that goes on after the error would have less depth left each time.
                --Machine.m_Walk;
                Vbs_Throw(line, "Out of stack space: the script nests too deeply");
            }
        }
        ~WALK_GUARD() { --Machine.m_Walk; }
    };
    // 4,194,304. Make_Array refuses an upper bound of this value or more, so the largest array it
    // makes has exactly this many elements.
    static constexpr size_t kVbs_Largest_Array = size_t(1) << 22;

    // --- Variables ---

    CELL Find(const std::string& lower)
    {
        if (m_Frame != nullptr)
        {
            if (auto found = m_Frame->Locals.find(lower); found != m_Frame->Locals.end())
                return found->second;
            if (m_Frame->Me != nullptr)
                if (auto field = m_Frame->Me->Fields.find(lower); field != m_Frame->Me->Fields.end())
                    return field->second;
        }
        if (auto found = m_Globals.find(lower); found != m_Globals.end())
            return found->second;
        return nullptr;
    }

    // Where a new name goes: the running procedure's locals, or the globals at the top level.
    // Fields of an object are not a target, since New_Instance creates them all.
    std::map<std::string, CELL>& Scope() { return m_Frame != nullptr ? m_Frame->Locals : m_Globals; }

    // A local of the same name hides the constant, so a procedure with a parameter named like a
    // global constant may still assign to that parameter.
    bool Is_Constant(const std::string& lower) const
    {
        if (m_Frame != nullptr && m_Frame->Locals.count(lower) != 0)
            return false;
        return m_Constants.count(lower) != 0;
    }

    // Adds a name to the current scope and refuses one that is already there. The check covers the
    // current scope alone, so a procedure may declare a local with the name of a global. At the
    // top level the name must not be that of a procedure either.
    void Declare(const std::string& lower, VALUE value, int line)
    {
        std::map<std::string, CELL>& scope = Scope();
        if (scope.count(lower) != 0 || (m_Frame == nullptr && Procs.count(lower) != 0))
            Vbs_Throw(line, "Name redefined: '" + lower + "'");
        scope[lower] = std::make_shared<VALUE>(std::move(value));
    }

    // The cell a name assigns to: declared now when it is new (unless Option Explicit).
    CELL Cell_For_Assign(const EXPR& name)
    {
        // The order of the tests matters. A constant also has a cell that Find would return, so it
        // has to be refused first. An existing variable is then used as it is, and the tests after
        // that concern new names alone.
        if (Is_Constant(name.Lower))
            Vbs_Throw(name.Line, "Illegal assignment: '" + name.Name + "'");
        if (CELL cell = Find(name.Lower))
            return cell;
        if (m_Explicit)
            Vbs_Throw(name.Line, "Variable is undefined: '" + name.Name + "'");
        if (Procs.count(name.Lower) != 0)
            Vbs_Throw(name.Line, "Illegal assignment: '" + name.Name + "'");
        // A name first assigned inside a procedure becomes a local and is gone when the call ends.
        // The same assignment at the top level creates a global.
        CELL cell = std::make_shared<VALUE>();
        Scope()[name.Lower] = cell;
        return cell;
    }

    // Values of the language that have a name. Eval_Name and Call_Target ask here after variables
    // and class members, so a script's own variable named vbtab takes precedence over the
    // constant.
    static const VALUE* Builtin_Constant(const std::string& lower)
    {
        static const std::map<std::string, VALUE> kVbs_Constants = {
            {"true", VALUE::Of_Bool(true)},
            {"false", VALUE::Of_Bool(false)},
            {"empty", VALUE()},
            {"null", VALUE::Of_Null()},
            {"nothing", VALUE::Of_Object(nullptr)},
            {"vbcrlf", VALUE::Of_String("\r\n")},
            {"vbnewline", VALUE::Of_String("\r\n")},
            {"vbcr", VALUE::Of_String("\r")},
            {"vblf", VALUE::Of_String("\n")},
            {"vbtab", VALUE::Of_String("\t")},
            {"vbnullstring", VALUE::Of_Null_String()},
        };
        auto found = kVbs_Constants.find(lower);
        return found != kVbs_Constants.end() ? &found->second : nullptr;
    }

    // --- Statements ---

    FLOW Run_Block(const BLOCK& block)
    {
        // Stands outside the try, so a block that is nested too deeply fails as a whole in the
        // block that contains it instead of being caught here. An empty block has no first
        // statement to take a line from and reports 0.
        WALK_GUARD guard(*this, block.empty() ? 0 : block.front()->Line);
        for (const auto& stmt : block)
        {
            FLOW flow = FLOW::Normal;
            try
            {
                flow = Run(*stmt);
            }
            catch (const VBS_FAULT& fault)
            {
                // On Error Resume Next: a runtime error goes into Err and the next statement runs. An error of a
                // procedure called without its own handler comes back here, to the caller's.
                if (!Resume_Next() || fault.Message.rfind(kRuntime_Prefix, 0) != 0)
                    throw;
                // By now the unwinding has run the RESTORE of every call the fault came through,
                // so Resume_Next above read the flag of the procedure this block belongs to, not
                // the flag of the one that failed.
                Set_Err(fault);
                continue;
            }
            if (flow != FLOW::Normal)
                return flow;
        }
        return FLOW::Normal;
    }

    // Marks the faults that On Error Resume Next may pass over; Run_Block rethrows any other
    // message. Set_Err cuts off exactly this many characters, so the text and that cut must stay
    // in step.
    static constexpr const char* kRuntime_Prefix = "runtime error: ";

    // Returns a reference, because the On Error statement writes through it. A new FRAME starts
    // with false, so a procedure does not take over its caller's setting.
    bool& Resume_Next() { return m_Frame != nullptr ? m_Frame->Resume_Next : m_Top_Resume_Next; }

    // Err.Number of a runtime error: the number VBScript gives that error.
    static int32_t Err_Number_Of(const std::string& description)
    {
        // Matched against the start of the description, so these texts must agree with the
        // beginnings used in the Vbs_Throw calls. "Subscript out of range: 7" gives 9. When a
        // message's wording changes, its entry has to change too, or the number falls back to 5.
        static const std::pair<const char*, int32_t> kNumbers[] = {
            {"Overflow", 6},
            {"Out of memory", 7},
            {"Subscript out of range", 9},
            {"Division by zero", 11},
            {"Type mismatch", 13},
            {"Out of stack space", 28},
            {"Object required", 424},
            {"Object doesn't support this property or method", 438},
            {"Wrong number of arguments or invalid property assignment", 450},
            {"Object not a collection", 451},
            {"Variable is undefined", 500},
            {"Illegal assignment", 501},
            {"Name redefined", 1041},
        };
        for (const auto& [start, number] : kNumbers)
            if (description.rfind(start, 0) == 0)
                return number;
        return 5; // Invalid procedure call or argument
    }

    void Set_Err(const VBS_FAULT& fault)
    {
        // Run_Block has already checked that the message starts with the prefix, so the cut cannot
        // go past its end.
        m_Err_Description = fault.Message.substr(std::strlen(kRuntime_Prefix));
        // Err.Raise stores its number in the fault and that number wins. Other faults carry 0 and
        // are numbered from their text.
        m_Err_Number = fault.Number != 0 ? fault.Number : Err_Number_Of(m_Err_Description);
        m_Err_Source = "Microsoft VBScript runtime error";
    }

    void Clear_Err()
    {
        m_Err_Number = 0;
        m_Err_Description.clear();
        m_Err_Source.clear();
    }

    // "Err" names the Err object unless the script has a variable of that name.
    bool Is_Err(const EXPR& expr)
    {
        return expr.Kind == EXPR_KIND::Name && expr.Lower == "err" && Find("err") == nullptr;
    }

    // Err.member or Err.member args.
    VALUE Err_Member(const EXPR& member, const std::vector<EXPR_PTR>& args, int line)
    {
        // The arguments are evaluated before the member name is looked at, so their side effects
        // happen even when the member turns out to be unknown.
        const std::string name = Vbs_Lower(member.Name);
        std::vector<VALUE> values;
        for (const EXPR_PTR& arg : args)
            values.push_back(Eval(*arg));
        if (name == "number" && values.empty())
            return VALUE::Of_Long(m_Err_Number);
        if (name == "description" && values.empty())
            return VALUE::Of_String(m_Err_Description);
        if (name == "source" && values.empty())
            return VALUE::Of_String(m_Err_Source);
        if (name == "clear" && values.empty())
        {
            Clear_Err();
            return {};
        }
        if (name == "raise" && !values.empty() && values.size() <= 3)
        {
            VBS_FAULT fault;
            fault.Line = line;
            // Number 0 means "no number given" to Set_Err and "no error" to a script that tests
            // Err.Number, so raising 0 is refused.
            fault.Number = Vbs_Long(values[0], line);
            if (fault.Number == 0)
                Vbs_Throw(line, "Invalid procedure call or argument: Err.Raise 0");
            // The description is the third argument. Err.Raise 1000 alone gives "Unknown runtime
            // error 1000".
            std::string description = values.size() > 2 ? Vbs_String(values[2], line) : "";
            if (description.empty())
                description = "Unknown runtime error " + std::to_string(fault.Number);
            // With the prefix in front, a raised error is treated like any runtime fault and On
            // Error Resume Next can pass over it.
            fault.Message = kRuntime_Prefix + description;
            throw fault;
        }
        Vbs_Throw(line, "Object doesn't support this property or method: 'Err." + member.Name + "'");
    }

    // Refuses a result above the host's memory limit. Concatenation, Space and String call it
    // before the text is built; Replace and Join call it after each piece, so they stop soon after
    // passing the limit.
    void Check_Size(size_t size, int line)
    {
        if (size > ZPX_SCRIPT_HOST::kMemory_Limit)
            Vbs_Throw(line, "Out of memory: a text or array of " + std::to_string(size) + " items is too large");
    }

    // Evaluates the bound of Dim or ReDim and returns the array with its elements still unset. The
    // bound is the highest index, so Dim a(4) gives five elements, and a bound of -1 gives none.
    ARRAY Make_Array(const std::vector<EXPR_PTR>& bounds, int line)
    {
        if (bounds.size() != 1)
            Vbs_Throw(line, "Only arrays of one dimension are supported here");
        double upper = Vbs_Number(Eval(*bounds[0]), line);
        // Tested while the bound is still a double, because converting a value out of range to an
        // integer is undefined.
        if (upper < -1 || upper >= double(kVbs_Largest_Array))
            Vbs_Throw(line, "Subscript out of range: " + Vbs_Format_Double(upper));
        return ARRAY(size_t(int64_t(std::floor(upper + 0.5)) + 1));
    }

    // Carries out one statement and says how it ended. Faults leave by exception and are dealt
    // with by the Run_Block that called.
    FLOW Run(const STMT& stmt)
    {
        switch (stmt.Kind)
        {
        case STMT_KIND::Option_Explicit:
            m_Explicit = true;
            return FLOW::Normal;
        case STMT_KIND::On_Error:
            // Pre is true for Resume Next and false for GoTo 0. Both forms clear Err, so a script
            // has to read Err.Number before it switches error handling again.
            Resume_Next() = stmt.Pre;
            Clear_Err();
            return FLOW::Normal;
        case STMT_KIND::With:
        {
            // The object is evaluated before it is pushed, so a leading dot in a nested With still
            // means the outer object: With a, then With .b, opens a.b.
            m_With.push_back(Eval(*stmt.Value));
            // Takes the object off again when the block ends normally, by an Exit or by a fault.
            // If one stayed behind, later uses of a leading dot would reach the wrong object.
            struct WITH_CLOSE
            {
                std::vector<VALUE>& Objects;
                ~WITH_CLOSE() { Objects.pop_back(); }
            } close{m_With};
            return Run_Block(stmt.Blocks[0]);
        }
        case STMT_KIND::Dim:
            for (size_t i = 0; i < stmt.Names.size(); ++i)
            {
                VALUE value;
                // Names, Is_Array and Bounds run in parallel. Dim a() has no bounds and becomes an
                // array of no elements, to be sized later with ReDim.
                if (stmt.Is_Array[i])
                    value = stmt.Bounds[i].empty() ? VALUE::Of_Array({})
                                                   : VALUE::Of_Array(Make_Array(stmt.Bounds[i], stmt.Line));
                Declare(stmt.Names[i], std::move(value), stmt.Line);
            }
            return FLOW::Normal;
        case STMT_KIND::ReDim:
            for (size_t i = 0; i < stmt.Names.size(); ++i)
            {
                EXPR name;
                name.Kind = EXPR_KIND::Name;
                name.Line = stmt.Line;
                name.Name = name.Lower = stmt.Names[i];
                // ReDim may name a variable that does not exist yet, and then declares it. Under
                // Option Explicit the variable must already be there.
                CELL cell = Cell_For_Assign(name);
                ARRAY items = Make_Array(stmt.Bounds[i], stmt.Line);
                // Preserve keeps the elements that both sizes have in common. Going from 5
                // elements to 3 drops the last two; going from 3 to 5 leaves the last two unset.
                // The elements are moved, since the old array is replaced right after.
                if (stmt.Preserve && cell->Type == TYPE::Array && cell->A != nullptr)
                    for (size_t k = 0; k < items.size() && k < cell->A->size(); ++k)
                        items[k] = std::move((*cell->A)[k]);
                *cell = VALUE::Of_Array(std::move(items));
            }
            return FLOW::Normal;
        case STMT_KIND::Const:
            for (size_t i = 0; i < stmt.Names.size(); ++i)
            {
                VALUE value = Vbs_Copy(Eval(*stmt.Values[i]));
                // Declared before it is listed as a constant, so a name already in use is refused
                // and leaves m_Constants unchanged.
                Declare(stmt.Names[i], std::move(value), stmt.Line);
                if (m_Frame == nullptr)
                    m_Constants.insert(stmt.Names[i]);
            }
            return FLOW::Normal;
        case STMT_KIND::Assign:
        {
            // The right side is evaluated before anything on the left, including the left side's
            // index. Objects are refused here, so a plain assignment does not store an object in a
            // variable.
            VALUE value = Eval(*stmt.Value);
            if (value.Type == TYPE::Object)
                Vbs_Throw(stmt.Line, "Wrong use of an object: an object is assigned with Set");
            Assign(*stmt.Target, std::move(value));
            return FLOW::Normal;
        }
        case STMT_KIND::Set:
        {
            VALUE value = Eval(*stmt.Value);
            // Nothing passes this test, since it is an object value with no object in it. That is
            // how a script lets go of an object.
            if (value.Type != TYPE::Object)
                Vbs_Throw(stmt.Line, "Object required: Set takes an object");
            // Only an object of a script's class can take a Set on a member. For the host's object
            // control falls through to the error below.
            if (stmt.Target->Kind == EXPR_KIND::Member)
            {
                VALUE object = Eval(*stmt.Target->Left);
                if (object.I != nullptr)
                {
                    Instance_Put(object, *stmt.Target, {}, value, true);
                    return FLOW::Normal;
                }
            }
            if (stmt.Target->Kind != EXPR_KIND::Name)
                Vbs_Throw(stmt.Line, "Object required: Set assigns to a variable");
            *Cell_For_Assign(*stmt.Target) = value;
            return FLOW::Normal;
        }
        case STMT_KIND::Call:
            (void)Call_Target(*stmt.Target, stmt.Args, stmt.Line, false);
            return FLOW::Normal;
        case STMT_KIND::If:
            for (size_t i = 0; i < stmt.Conds.size(); ++i)
                if (Condition(*stmt.Conds[i]))
                    return Run_Block(stmt.Blocks[i]);
            // Each condition has its block at the same index, and one block more than conditions
            // is the Else. If, ElseIf and Else give two conditions and three blocks.
            if (stmt.Blocks.size() > stmt.Conds.size())
                return Run_Block(stmt.Blocks.back());
            return FLOW::Normal;
        case STMT_KIND::Select:
        {
            // Evaluated once, before any case. The values of a case are evaluated when it is
            // reached, and those after the first match are not evaluated at all.
            VALUE subject = Eval(*stmt.Value);
            for (size_t i = 0; i < stmt.Cases.size(); ++i)
            {
                // An empty list is Case Else, which matches as soon as it is reached.
                bool match = stmt.Cases[i].empty();
                for (const CASE_ITEM& item : stmt.Cases[i])
                {
                    VALUE low = Eval(*item.Low);
                    if (item.High == nullptr)
                        match = Truth(Compare("=", subject, low, item.Low->Line));
                    else
                    {
                        VALUE high = Eval(*item.High);
                        // A range such as Case 1 To 5 includes both ends. A Null on either side
                        // makes Compare return Null, which Truth turns into no match.
                        match = Truth(Compare(">=", subject, low, item.Low->Line)) &&
                                Truth(Compare("<=", subject, high, item.High->Line));
                    }
                    if (match)
                        break;
                }
                if (match)
                    return Run_Block(stmt.Blocks[i]);
            }
            return FLOW::Normal;
        }
        case STMT_KIND::For:
            return Run_For(stmt);
        case STMT_KIND::For_Each:
        {
            VALUE group = Eval(*stmt.From);
            if (group.Type != TYPE::Array || group.A == nullptr)
                Vbs_Throw(stmt.Line, std::string("Object not a collection: For Each takes an array, not an ") +
                                         Vbs_Type_Name(group));
            EXPR name;
            name.Kind = EXPR_KIND::Name;
            name.Line = stmt.Line;
            name.Name = name.Lower = stmt.Names[0];
            CELL cell = Cell_For_Assign(name);
            // Walks a copy of the array, so the body can resize or change the original without
            // disturbing the loop. The loop variable likewise gets a copy of each element, and
            // writing to it leaves the array as it was.
            ARRAY items = *group.A;
            LOOP_OPEN open(m_Loops);
            for (const VALUE& item : items)
            {
                *cell = Vbs_Copy(item);
                FLOW flow = Run_Block(stmt.Blocks[0]);
                if (flow == FLOW::Exit_For)
                    break;
                if (flow != FLOW::Normal)
                    return flow;
            }
            return FLOW::Normal;
        }
        case STMT_KIND::Do:
        {
            LOOP_OPEN open(m_Loops);
            for (;;)
            {
                // The loop ends when the condition equals Until: While ends on False, Until ends
                // on True. Pre chooses a test before the body; otherwise it follows the body,
                // which then runs at least once. Without a condition, an Exit or an error ends the
                // loop.
                if (stmt.Pre && !stmt.Conds.empty() && Condition(*stmt.Conds[0]) == stmt.Until)
                    break;
                FLOW flow = Run_Block(stmt.Blocks[0]);
                if (flow == FLOW::Exit_Do)
                    break;
                if (flow != FLOW::Normal)
                    return flow;
                if (!stmt.Pre && !stmt.Conds.empty() && Condition(*stmt.Conds[0]) == stmt.Until)
                    break;
            }
            return FLOW::Normal;
        }
        case STMT_KIND::Exit:
        {
            const std::string& what = stmt.Names[0];
            if (what == "for" || what == "do")
            {
                // Checked when the statement runs, against the loops of the current procedure
                // alone.
                if (m_Loops == 0)
                    Vbs_Syntax(stmt.Line,
                               "Invalid 'Exit " + std::string(what == "for" ? "For" : "Do") + "' outside a loop");
                return what == "for" ? FLOW::Exit_For : FLOW::Exit_Do;
            }
            if (what == "property")
            {
                if (m_Frame == nullptr || !m_Frame->Proc->Property)
                    Vbs_Syntax(stmt.Line, "Invalid 'Exit Property'");
                return FLOW::Exit_Proc;
            }
            // Property members are ruled out before the Function flag is compared, so Exit Sub and
            // Exit Function are both refused in them; they leave by Exit Property.
            if (m_Frame == nullptr || m_Frame->Proc->Property || m_Frame->Proc->Function != (what == "function"))
                Vbs_Syntax(stmt.Line, "Invalid 'Exit " + std::string(what == "sub" ? "Sub" : "Function") + "'");
            return FLOW::Exit_Proc;
        }
        }
        return FLOW::Normal;
    }

    // Start, end and step are evaluated once, before the first pass, so changing the variables
    // they came from has no effect on the loop.
    FLOW Run_For(const STMT& stmt)
    {
        EXPR name;
        name.Kind = EXPR_KIND::Name;
        name.Line = stmt.Line;
        name.Name = name.Lower = stmt.Names[0];
        CELL cell = Cell_For_Assign(name);
        VALUE from = Eval(*stmt.From), to = Eval(*stmt.To);
        VALUE step = stmt.Step != nullptr ? Eval(*stmt.Step) : VALUE::Of_Long(1);
        // With no Double among the three the counter is handled as a whole number. For x = 0 To 1
        // Step 0.25 counts in Double and runs five times: 0, 0.25, 0.5, 0.75 and 1.
        bool whole = from.Type != TYPE::Double && to.Type != TYPE::Double && step.Type != TYPE::Double;
        double value = Vbs_Number(from, stmt.Line), end = Vbs_Number(to, stmt.Line), by = Vbs_Number(step, stmt.Line);
        LOOP_OPEN open(m_Loops);
        FLOW result = FLOW::Normal;
        for (;;)
        {
            // Tested before each pass, so For i = 5 To 1 runs no pass at all unless Step is
            // negative. A step of 0 counts as upward: the loop then goes on until the body changes
            // the counter or leaves.
            if (by >= 0 ? value > end : value < end)
                break;
            *cell = Vbs_Numeric_Result(value, whole);
            FLOW flow = Run_Block(stmt.Blocks[0]);
            if (flow == FLOW::Exit_For)
                break;
            if (flow != FLOW::Normal)
            {
                result = flow;
                break;
            }
            // The counter goes on from what the body left in it.
            value = Vbs_Number(*cell, stmt.Line) + by;
        }
        return result;
    }

    // The test of If and of the Do loops. Null counts as false, so a comparison with Null skips
    // the block and does not raise an error.
    bool Condition(const EXPR& expr)
    {
        VALUE value = Eval(expr);
        if (value.Type == TYPE::Null)
            return false;
        return Vbs_Bool(value, expr.Line);
    }

    // Reads the result of Compare, which is either a boolean or Null, and takes Null as false.
    static bool Truth(const VALUE& value) { return value.Type == TYPE::Bool && value.B; }

    // --- Assignment ---

    void Assign(const EXPR& target, VALUE value)
    {
        switch (target.Kind)
        {
        case EXPR_KIND::Name:
            *Cell_For_Assign(target) = Vbs_Copy(value);
            return;
        case EXPR_KIND::Member:
        {
            VALUE object = Eval(*target.Left);
            if (object.I != nullptr)
                Instance_Put(object, target, {}, value, false);
            else
                Put_Member(object, target, value);
            return;
        }
        case EXPR_KIND::Call:
            // object.member(args) = value is accepted for objects of the script's classes alone.
            // An element of a host array member cannot be assigned in place, because Get_Member
            // builds a new array at each read; a script reads the array, changes it and assigns it
            // back whole.
            if (target.Left->Kind == EXPR_KIND::Member)
            {
                VALUE object = Eval(*target.Left->Left);
                if (object.I != nullptr)
                {
                    Instance_Put(object, *target.Left, target.Args, value, false);
                    return;
                }
            }
            if (target.Left->Kind == EXPR_KIND::Name)
            {
                CELL cell = Find(target.Left->Lower);
                if (cell != nullptr && cell->Type == TYPE::Array)
                {
                    VALUE& slot = Element(*cell, target.Args, target.Line);
                    slot = Vbs_Copy(value);
                    return;
                }
                // Inside a function, its own name followed by empty parentheses also means the
                // result, which Call_Proc has placed among the locals.
                if (m_Frame != nullptr && m_Frame->Proc->Function && target.Left->Lower == m_Frame->Proc->Name &&
                    target.Args.empty())
                {
                    *Find(target.Left->Lower) = Vbs_Copy(value);
                    return;
                }
            }
            Vbs_Throw(target.Line, "Type mismatch: the left side of the assignment is not an array element");
        default:
            Vbs_Throw(target.Line, "Illegal assignment");
        }
    }

    // Returns a reference into the array, for reading or for assigning. Use it before anything
    // resizes the array, as the callers here do.
    VALUE& Element(VALUE& array, const std::vector<EXPR_PTR>& args, int line)
    {
        if (args.size() != 1)
            Vbs_Throw(line, "Subscript out of range: the array has one dimension");
        double index = Vbs_Number(Eval(*args[0]), line);
        // The index is rounded to the nearest whole number and a half goes to the even one, so 2.5
        // reads element 2 and 3.5 element 4. The range is checked before the conversion to size_t,
        // since a negative double has no valid size_t value.
        double rounded = std::nearbyint(index);
        if (array.A == nullptr || rounded < 0 || rounded >= double(array.A->size()))
            Vbs_Throw(line, "Subscript out of range: " + Vbs_Format_Double(rounded));
        return (*array.A)[size_t(rounded)];
    }

    // --- The host's object ---

    ZPX_SCRIPT_OBJECT* Object_Of(const VALUE& object, const EXPR& member)
    {
        if (object.Type != TYPE::Object || object.O == nullptr)
            Vbs_Throw(member.Line, "Object required: '" + Shown_Name(*member.Left) + "'");
        return object.O;
    }

    // Rebuilds the name as the script wrote it, for messages: a.b.c is put together from the left.
    // Any other kind of expression is shown as "the value".
    static std::string Shown_Name(const EXPR& expr)
    {
        if (expr.Kind == EXPR_KIND::Name)
            return expr.Name;
        if (expr.Kind == EXPR_KIND::Member)
            return Shown_Name(*expr.Left) + "." + expr.Name;
        return "the value";
    }

    int32_t Member_Of(ZPX_SCRIPT_OBJECT* object, const EXPR& member)
    {
        int32_t number = kDisp_Unknown;
        // Passes the name as it is written in the script, not lowered, because the host matches
        // names exactly.
        if (object->Get_Disp_Id(member.Name.c_str(), &number) != kOk)
            Vbs_Throw(member.Line, "Object doesn't support this property or method: '" + Shown_Name(member) + "'");
        return number;
    }

    // Reads a member of the host's object and turns it into a script value. Texts are converted
    // from Windows-1252 to the UTF-8 used inside the interpreter, and Put_Member converts them
    // back.
    VALUE Get_Member(const VALUE& object_value, const EXPR& member)
    {
        ZPX_SCRIPT_OBJECT* object = Object_Of(object_value, member);
        int32_t number = Member_Of(object, member);
        SCRIPT_VALUE value;
        (void)object->Get_Property(number, &value);
        switch (value.Kind)
        {
        case SCRIPT_VALUE::KIND::Null:
            // Together with the Null_String case in Put_Member, this lets a script copy a null
            // text field to another without turning it into an empty text.
            return VALUE::Of_Null_String(); // a string field left null reads as the null string
        case SCRIPT_VALUE::KIND::Bool:
            return VALUE::Of_Bool(value.Bool);
        case SCRIPT_VALUE::KIND::Int:
            return VALUE::Of_Long(value.Int);
        case SCRIPT_VALUE::KIND::Float:
        case SCRIPT_VALUE::KIND::Number:
            return VALUE::Of_Double(value.Number);
        case SCRIPT_VALUE::KIND::String:
            return VALUE::Of_String(detail::Cp1252_To_Utf8(value.Text));
        case SCRIPT_VALUE::KIND::Numbers:
        {
            ARRAY items;
            for (double number_value : value.Numbers)
                items.push_back(VALUE::Of_Double(number_value));
            return VALUE::Of_Array(std::move(items));
        }
        default:
            return {};
        }
    }

    // Converts a script value to the form the host takes, stores it, and records it when the
    // target is the scene itself. The conversion depends on the field's type as well as the
    // value's, so the type is looked up first; 0 stands for a member without field information.
    void Put_Member(const VALUE& object_value, const EXPR& member, const VALUE& value)
    {
        ZPX_SCRIPT_OBJECT* object = Object_Of(object_value, member);
        int32_t number = Member_Of(object, member);
        std::string field_name;
        (void)object->Get_Member_Name(number, &field_name);
        const std::string where = "cannot set " + Shown_Name(*member.Left) + "." + field_name + ": ";
        const ZPX_FIELD_INFO* field = object->Get_Field(number);
        const unsigned field_type = field != nullptr ? ZPX_FIELD_TYPE(field->Id) : 0u;
        SCRIPT_VALUE taken;
        // Handled ahead of the switch because there a text would be passed on as a text. The null
        // string is left to the switch, which passes it as null.
        if (field_type == ZPX_FIELD_BOOL && value.Type == TYPE::String && !value.Null_String)
        {
            // A text becomes a boolean as the language converts it ("False" and "0" are False, a text that is
            // neither a boolean nor a number a type mismatch): the interface would take the text's bytes as a
            // boolean, and "any text is true" would store 1 for "False" (a plainly wrong value).
            const bool truth = Vbs_Bool(value, member.Line);
            taken = SCRIPT_VALUE::Of_Bool(truth, -1.0);
            taken.Text = truth ? "True" : "False";
        }
        else
            switch (value.Type)
            {
            case TYPE::Empty:
                // Empty is 0 as a number in this language (a variable never set); a text field takes no text and
                // a bool false. Taken as the field's type, the argument's unused bytes would be stored (a plainly
                // wrong value).
                taken = field_type == ZPX_FIELD_INT || field_type == ZPX_FIELD_FLOAT ? SCRIPT_VALUE::Of_Number(0.0)
                                                                                     : SCRIPT_VALUE::Of_Null();
                break;
            case TYPE::Null:
                taken = SCRIPT_VALUE::Of_Null(); // refused by a number field, as the language's own use of Null is
                break;
            case TYPE::Bool:
                // The language's True is -1 as a number and "True" as a text.
                taken = SCRIPT_VALUE::Of_Bool(value.B, -1.0);
                taken.Text = value.B ? "True" : "False";
                break;
            case TYPE::Long:
            case TYPE::Double:
                // With the language's own text of the number, which a string field stores ("1E-07").
                taken = SCRIPT_VALUE::Of_Number(value.Type == TYPE::Long ? double(value.L) : value.D);
                taken.Text = Vbs_String(value, member.Line);
                break;
            case TYPE::String:
            {
                if (value.Null_String)
                {
                    taken = SCRIPT_VALUE::Of_Null(); // a string field keeps its null
                    break;
                }
                std::string cp1252;
                uint32_t bad = 0;
                if (!detail::Utf8_To_Cp1252(value.S, cp1252, &bad))
                {
                    char why[128];
                    std::snprintf(why, sizeof why,
                                  "the character U+%04X has no place in the scene's code page (Windows-1252)",
                                  unsigned(bad));
                    Vbs_Throw(member.Line, "Type mismatch: " + where + why);
                }
                taken = SCRIPT_VALUE::Of_String(std::move(cp1252));
                break;
            }
            case TYPE::Array:
            {
                std::vector<double> numbers;
                if (value.A != nullptr)
                {
                    // The count is checked first, so a huge array is refused before any copying.
                    // The elements must be Long or Double; a boolean or a numeric text among them
                    // is refused, and the message names the item's index.
                    if (value.A->size() > 16)
                        Vbs_Throw(member.Line, "Type mismatch: " + where + "an array of " +
                                                   std::to_string(value.A->size()) + " items is no field's value");
                    for (size_t i = 0; i < value.A->size(); ++i)
                    {
                        const VALUE& item = (*value.A)[i];
                        if (item.Type != TYPE::Long && item.Type != TYPE::Double)
                            Vbs_Throw(member.Line, "Type mismatch: " + where + "item " + std::to_string(i) +
                                                       " of the array is not a number");
                        numbers.push_back(item.Type == TYPE::Long ? double(item.L) : item.D);
                    }
                }
                taken = SCRIPT_VALUE::Of_Numbers(std::move(numbers));
                break;
            }
            case TYPE::Object:
                Vbs_Throw(member.Line, "Type mismatch: " + where + "an object is no field's value");
            }
        std::string reason;
        int32_t result = object->Put_Property(number, taken, &reason);
        if (result != kOk)
            Vbs_Throw(member.Line,
                      std::string(result == kOverflow ? "Overflow: " : "Type mismatch: ") + where + reason);
        // Recorded after the host has accepted the value, because taken is moved away here. A
        // second write to the same member replaces the first, so the map holds the last accepted
        // value.
        if (object == m_Scene && m_Written != nullptr)
            (*m_Written)[number] = std::move(taken);
    }

    // --- Expressions ---

    // --- Objects of the script's classes ---

    // A procedure or Property Get of the class by that name, null when it has none.
    static const PROC* Class_Proc(const CLASS_DEF& def, const std::string& lower)
    {
        if (auto found = def.Methods.find(lower); found != def.Methods.end())
            return &found->second;
        if (auto found = def.Getters.find(lower); found != def.Getters.end())
            return &found->second;
        return nullptr;
    }

    // Creates an object in three steps: find the class, give the object its own cell for each
    // class variable, then run Class_Initialize if the class has one. The fields must exist before
    // that call, because its body may assign to them.
    VALUE New_Instance(const EXPR& expr)
    {
        auto found = Classes.find(expr.Lower);
        if (found == Classes.end())
            Vbs_Throw(expr.Line, "Class not defined: '" + expr.Name + "'");
        auto instance = std::make_shared<INSTANCE>();
        instance->Class = &found->second;
        for (const auto& vars : found->second.Vars)
            for (size_t i = 0; i < vars->Names.size(); ++i)
            {
                VALUE value;
                if (vars->Is_Array[i])
                    value = vars->Bounds[i].empty() ? VALUE::Of_Array({})
                                                    : VALUE::Of_Array(Make_Array(vars->Bounds[i], vars->Line));
                instance->Fields[vars->Names[i]] = std::make_shared<VALUE>(std::move(value));
            }
        // Called directly and not through Check_Reach, so it runs even when it is declared
        // Private. It gets no arguments; one declared with parameters fails the count in
        // Call_Proc.
        if (auto init = found->second.Methods.find("class_initialize"); init != found->second.Methods.end())
            (void)Call_Proc(init->second, {}, expr.Line, instance);
        return VALUE::Of_Instance(std::move(instance));
    }

    // The member, refused when it is private and asked for from outside its class.
    void Check_Reach(const INSTANCE& instance, const std::string& lower, const EXPR& member)
    {
        // Inside means that the running member belongs to the same class, not to the same object.
        // A method can therefore use the private variables of another object of its class that it
        // was given.
        const bool inside = m_Frame != nullptr && m_Frame->Me != nullptr && m_Frame->Me->Class == instance.Class;
        if (!inside && instance.Class->Private.count(lower) != 0)
            Vbs_Throw(member.Line, "Object doesn't support this property or method: '" + Shown_Name(member) + "'");
    }

    // object.member or object.member(args) of an object of a script's class.
    VALUE Instance_Get(const VALUE& object, const EXPR& member, const std::vector<EXPR_PTR>& args, int line)
    {
        INSTANCE& instance = *object.I;
        const std::string lower = Vbs_Lower(member.Name);
        Check_Reach(instance, lower, member);
        // Variables come before members. A variable followed by arguments must be an array:
        // obj.List(2) reads its element 2.
        if (auto field = instance.Fields.find(lower); field != instance.Fields.end())
        {
            if (args.empty())
                return *field->second;
            if (field->second->Type == TYPE::Array)
                return Element(*field->second, args, line);
            Vbs_Throw(line, "Type mismatch: '" + Shown_Name(member) + "' is not an array");
        }
        // The arguments are passed on unevaluated, because Call_Proc needs the expressions to
        // share variables by reference.
        if (const PROC* proc = Class_Proc(*instance.Class, lower))
            return Call_Proc(*proc, args, line, object.I);
        Vbs_Throw(line, "Object doesn't support this property or method: '" + Shown_Name(member) + "'");
    }

    // object.member = value (Property Let), Set object.member = value (Property Set), or a variable of it.
    void Instance_Put(const VALUE& object, const EXPR& member, const std::vector<EXPR_PTR>& args, const VALUE& value,
                      bool set)
    {
        INSTANCE& instance = *object.I;
        const std::string lower = Vbs_Lower(member.Name);
        Check_Reach(instance, lower, member);
        if (auto field = instance.Fields.find(lower); field != instance.Fields.end())
        {
            if (args.empty())
                *field->second = Vbs_Copy(value);
            else
                Element(*field->second, args, member.Line) = Vbs_Copy(value);
            return;
        }
        // The kind of assignment selects the property: Set runs Property Set, a plain assignment
        // runs Property Let. The value becomes the last argument, so obj.Item(3) = 5 calls a
        // Property Let with two parameters, 3 and 5.
        const std::map<std::string, PROC>& procs = set ? instance.Class->Setters : instance.Class->Letters;
        if (auto found = procs.find(lower); found != procs.end())
        {
            (void)Call_Proc(found->second, args, member.Line, object.I, &value);
            return;
        }
        Vbs_Throw(member.Line, "Object doesn't support this property or method: '" + Shown_Name(member) + "'");
    }

    // Computes an expression by its kind. Each nested expression passes through here again, so the
    // guard bounds the depth of the whole walk.
    VALUE Eval(const EXPR& expr)
    {
        WALK_GUARD guard(*this, expr.Line);
        switch (expr.Kind)
        {
        case EXPR_KIND::Literal:
            return expr.Value;
        case EXPR_KIND::Name:
            return Eval_Name(expr);
        case EXPR_KIND::Member:
        {
            // Tested before the left side is evaluated, because Err on its own evaluates to its
            // number, which has no members.
            if (Is_Err(*expr.Left))
                return Err_Member(expr, {}, expr.Line);
            VALUE object = Eval(*expr.Left);
            if (object.I != nullptr)
                return Instance_Get(object, expr, {}, expr.Line);
            return Get_Member(object, expr);
        }
        case EXPR_KIND::New:
            return New_Instance(expr);
        case EXPR_KIND::Call:
            return Call_Target(*expr.Left, expr.Args, expr.Line, true);
        case EXPR_KIND::Unary:
            return Eval_Unary(expr);
        case EXPR_KIND::Binary:
            return Eval_Binary(expr);
        }
        return {};
    }

    // Resolves a name standing alone. The order sets which meaning wins: With object, Me,
    // variable, class member, Err, built-in constant, procedure, library function. Inside a
    // function its own name is found among the locals, so there it reads the result so far and
    // does not call the function again.
    VALUE Eval_Name(const EXPR& expr)
    {
        if (expr.Lower == kWith_Object)
        {
            if (m_With.empty())
                Vbs_Throw(expr.Line, "Invalid use of '.' outside a With block");
            return m_With.back();
        }
        if (expr.Lower == "me" && m_Frame != nullptr && m_Frame->Me != nullptr)
            return VALUE::Of_Instance(m_Frame->Me);
        if (CELL cell = Find(expr.Lower))
            return *cell;
        if (m_Frame != nullptr && m_Frame->Me != nullptr && Class_Proc(*m_Frame->Me->Class, expr.Lower) != nullptr)
            return Call_Target(expr, {}, expr.Line, true);
        if (expr.Lower == "err")
            return VALUE::Of_Long(m_Err_Number); // Err alone is its number
        if (const VALUE* constant = Builtin_Constant(expr.Lower))
            return *constant;
        if (Procs.count(expr.Lower) != 0)
            return Call_Target(expr, {}, expr.Line, true);
        // With no arguments and bare set, Array is the one library name accepted, and gives an
        // empty array. Other library names fall through and are treated as unknown variables.
        std::vector<VALUE> none;
        VALUE out;
        if (Call_Builtin(expr.Lower, none, out, expr.Line, true))
            return out;
        if (m_Explicit)
            Vbs_Throw(expr.Line, "Variable is undefined: '" + expr.Name + "'");
        // Reading an unknown name gives Empty and does not create the variable, so it can still be
        // declared afterwards.
        return {};
    }

    // A call or an array element: name(args), object.member(args), name args.
    VALUE Call_Target(const EXPR& callee, const std::vector<EXPR_PTR>& args, int line, bool want_value)
    {
        if (callee.Kind == EXPR_KIND::Member && Is_Err(*callee.Left))
            return Err_Member(callee, args, line);
        if (callee.Kind == EXPR_KIND::Member)
        {
            // An object of a script's class gets the argument expressions as they are. A host
            // member is read first, and arguments can then only index an array it returned.
            VALUE object = Eval(*callee.Left);
            if (object.I != nullptr)
                return Instance_Get(object, callee, args, line);
            VALUE value = Get_Member(object, callee);
            if (args.empty())
                return value;
            if (value.Type == TYPE::Array)
                return Element(value, args, line);
            Vbs_Throw(line, "Wrong number of arguments or invalid property assignment: '" + Shown_Name(callee) + "'");
        }
        if (callee.Kind != EXPR_KIND::Name)
        {
            VALUE value = Eval(callee);
            if (value.Type == TYPE::Array && !args.empty())
                return Element(value, args, line);
            Vbs_Throw(line, "Type mismatch: the value is not a procedure or an array");
        }
        if (CELL cell = Find(callee.Lower))
        {
            // Inside a function its own name is its result; with arguments it is called again.
            bool own_result = m_Frame != nullptr && m_Frame->Proc->Function && m_Frame->Proc->Name == callee.Lower &&
                              m_Frame->Locals.count(callee.Lower) != 0;
            if (!own_result || args.empty())
            {
                if (cell->Type == TYPE::Array && !args.empty())
                    return Element(*cell, args, line);
                // A statement that consists of a variable's name alone is an error; as part of an
                // expression it is the variable's value.
                if (args.empty())
                {
                    if (!want_value)
                        Vbs_Throw(line, "Expected statement: '" + callee.Name + "' is a variable");
                    return *cell;
                }
                Vbs_Throw(line, "Type mismatch: '" + callee.Name + "' is not an array or a procedure");
            }
        }
        // Members of the running object come before procedures of the script, so a method can call
        // another of its class without Me and takes precedence over a procedure of the same name.
        if (m_Frame != nullptr && m_Frame->Me != nullptr)
            if (const PROC* member = Class_Proc(*m_Frame->Me->Class, callee.Lower))
                return Call_Proc(*member, args, line, m_Frame->Me);
        if (auto found = Procs.find(callee.Lower); found != Procs.end())
            return Call_Proc(found->second, args, line);
        // Evaluated this late on purpose: the procedures above take the expressions, and
        // evaluating them earlier would run their side effects twice.
        std::vector<VALUE> values;
        for (const EXPR_PTR& arg : args)
            values.push_back(Eval(*arg));
        VALUE out;
        if (Call_Builtin(callee.Lower, values, out, line, false))
            return out;
        if (const VALUE* constant = Builtin_Constant(callee.Lower); constant != nullptr && args.empty())
            return *constant;
        Vbs_Throw(line, "Type mismatch: '" + callee.Name + "' is not a procedure, a function or an array");
    }

    // A procedure's call; me: the object whose member it is; last: the value a Property Let or Set takes as
    // its last argument.
    VALUE Call_Proc(const PROC& proc, const std::vector<EXPR_PTR>& args, int line,
                    const std::shared_ptr<INSTANCE>& me = nullptr, const VALUE* last = nullptr)
    {
        // The value of a property assignment counts as one more argument and fills the last
        // parameter.
        if (args.size() + (last != nullptr ? 1 : 0) != proc.Params.size())
            Vbs_Throw(line, "Wrong number of arguments or invalid property assignment: '" + proc.Shown + "'");
        if (m_Calls >= kVbs_Deepest_Call)
            Vbs_Throw(line, "Out of stack space: calls nest more than " + std::to_string(kVbs_Deepest_Call) + " deep");
        // The frame is filled while m_Frame still points to the caller, so the names in the
        // arguments are looked up in the caller's scope. Making it current any earlier would
        // resolve them in the new, half-filled one.
        FRAME frame;
        frame.Proc = &proc;
        for (size_t i = 0; i < args.size(); ++i)
        {
            // Only a plain variable can be shared. An element, a member or a computed value gets a
            // cell of its own, and so does a name in extra parentheses: (x) is a unary expression,
            // which lets a script protect x from changes. Constants are copied for the same
            // reason.
            const EXPR& arg = *args[i];
            CELL cell;
            // By reference: a plain variable passed is shared with the procedure.
            if (!proc.By_Val[i] && arg.Kind == EXPR_KIND::Name && !Is_Constant(arg.Lower))
                cell = Find(arg.Lower);
            if (cell == nullptr)
                cell = std::make_shared<VALUE>(Vbs_Copy(Eval(arg)));
            frame.Locals[proc.Params[i]] = cell;
        }
        if (last != nullptr)
            frame.Locals[proc.Params.back()] = std::make_shared<VALUE>(Vbs_Copy(*last));
        frame.Me = me;
        // The result starts as Empty, which is what a function returns if its body does not assign
        // to its name.
        if (proc.Function)
            frame.Locals[proc.Name] = std::make_shared<VALUE>();
        FRAME* outer = m_Frame;
        int outer_loops = m_Loops;
        m_Frame = &frame;
        m_Loops = 0;
        ++m_Calls;
        // Declared after the frame and so destroyed before it: m_Frame is back on the caller's
        // frame by the time this one is gone. It also runs when a fault leaves the body.
        struct RESTORE
        {
            VBS_MACHINE& Machine;
            FRAME* Outer;
            int Loops;
            ~RESTORE()
            {
                Machine.m_Frame = Outer;
                Machine.m_Loops = Loops;
                --Machine.m_Calls;
            }
        } restore{*this, outer, outer_loops};
        (void)Run_Block(proc.Body);
        if (proc.Function)
            return *frame.Locals[proc.Name];
        return {};
    }

    // Null passes through unchanged. The "()" operator changes nothing either; it exists so that
    // Call_Proc does not see a plain variable.
    VALUE Eval_Unary(const EXPR& expr)
    {
        VALUE value = Eval(*expr.Left);
        if (value.Type == TYPE::Null || expr.Name == "()")
            return value;
        if (expr.Name == "not")
        {
            // Not on a boolean gives a boolean. On anything else it flips the bits of the whole
            // number: Not 5 is -6 and Not 0 is -1.
            if (value.Type == TYPE::Bool)
                return VALUE::Of_Bool(!value.B);
            return VALUE::Of_Long(~Vbs_Long(value, expr.Line));
        }
        if (expr.Name == "+")
        {
            (void)Vbs_Number(value, expr.Line);
            return value;
        }
        // The smallest Long has no positive counterpart in 32 bits, so -2147483648 takes the path
        // through double below instead of overflowing.
        if (value.Type == TYPE::Long && value.L != std::numeric_limits<int32_t>::min())
            return VALUE::Of_Long(-value.L);
        double d = -Vbs_Number(value, expr.Line);
        return Vbs_Numeric_Result(d, value.Type != TYPE::Double && value.Type != TYPE::String);
    }

    // The kinds that count as whole numbers in arithmetic. A text does not, even one like "2".
    static bool Whole_Kind(const VALUE& v)
    {
        return v.Type == TYPE::Long || v.Type == TYPE::Bool || v.Type == TYPE::Empty;
    }

    // Compares two values for the comparison operators and for Select Case. The operands are first
    // reduced to an order of -1, 0 or 1, from which the operator reads its answer. Any Null makes
    // the result Null.
    VALUE Compare(const std::string& op, const VALUE& a, const VALUE& b, int line)
    {
        if (a.Type == TYPE::Null || b.Type == TYPE::Null)
            return VALUE::Of_Null();
        if (a.Type == TYPE::Object || b.Type == TYPE::Object || a.Type == TYPE::Array || b.Type == TYPE::Array)
            Vbs_Throw(line, "Type mismatch: objects and arrays are not compared with '" + op + "'");
        int order = 0;
        bool a_text = a.Type == TYPE::String, b_text = b.Type == TYPE::String;
        if (a_text || b_text)
        {
            // Two texts are compared byte by byte, so letter case counts and "B" comes before "a".
            // Empty is taken as the empty text.
            if (a_text && b_text)
                order = a.S.compare(b.S);
            else if (a.Type == TYPE::Empty || b.Type == TYPE::Empty)
                order = (a_text ? a.S : std::string()).compare(b_text ? b.S : std::string());
            else
                order = a_text ? 1 : -1; // a number is less than a text
            order = order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
        else
        {
            double x = Vbs_Number(a, line), y = Vbs_Number(b, line);
            order = x < y ? -1 : (x > y ? 1 : 0);
        }
        bool result = op == "="    ? order == 0
                      : op == "<>" ? order != 0
                      : op == "<"  ? order < 0
                      : op == ">"  ? order > 0
                      : op == "<=" ? order <= 0
                                   : order >= 0;
        return VALUE::Of_Bool(result);
    }

    // Two booleans give a boolean. Otherwise both become whole numbers, with True as -1, and the
    // operator works on their bits: True And 6 is 6, and 5 Or 2 is 7.
    VALUE Logic(const std::string& op, const VALUE& a, const VALUE& b, int line)
    {
        if (a.Type == TYPE::Bool && b.Type == TYPE::Bool)
        {
            bool x = a.B, y = b.B;
            bool r = op == "and"   ? (x && y)
                     : op == "or"  ? (x || y)
                     : op == "xor" ? (x != y)
                     : op == "eqv" ? (x == y)
                                   : (!x || y);
            return VALUE::Of_Bool(r);
        }
        if (a.Type == TYPE::Null || b.Type == TYPE::Null)
            return VALUE::Of_Null();
        int32_t x = Vbs_Long(a.Type == TYPE::Bool ? VALUE::Of_Long(a.B ? -1 : 0) : a, line);
        int32_t y = Vbs_Long(b.Type == TYPE::Bool ? VALUE::Of_Long(b.B ? -1 : 0) : b, line);
        int32_t r = op == "and"   ? (x & y)
                    : op == "or"  ? (x | y)
                    : op == "xor" ? (x ^ y)
                    : op == "eqv" ? ~(x ^ y)
                                  : (~x | y);
        return VALUE::Of_Long(r);
    }

    VALUE Eval_Binary(const EXPR& expr)
    {
        const std::string& op = expr.Name;
        int line = expr.Line;
        // Both sides are evaluated before the operator is looked at, so And and Or do not stop
        // early. A test that protects another, such as a bounds check before an element is read,
        // needs its own If.
        VALUE a = Eval(*expr.Left);
        VALUE b = Eval(*expr.Right);
        if (op == "and" || op == "or" || op == "xor" || op == "eqv" || op == "imp")
            return Logic(op, a, b, line);
        if (op == "is")
        {
            if (a.Type != TYPE::Object || b.Type != TYPE::Object)
                Vbs_Throw(line, "Object required: 'Is' compares objects");
            // Compares identity, not contents. Host objects differ in O and objects of script
            // classes in I, so both are compared; two Nothing values are equal.
            return VALUE::Of_Bool(a.O == b.O && a.I == b.I);
        }
        if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=")
            return Compare(op, a, b, line);
        if (op == "&")
        {
            // A single Null joins as an empty text, and two of them give Null. This stands before
            // the general Null rule below, which would give Null for one as well.
            std::string text = a.Type == TYPE::Null ? std::string() : Vbs_String(a, line);
            std::string more = b.Type == TYPE::Null ? std::string() : Vbs_String(b, line);
            if (a.Type == TYPE::Null && b.Type == TYPE::Null)
                return VALUE::Of_Null();
            Check_Size(text.size() + more.size(), line);
            return VALUE::Of_String(text + more);
        }
        if (a.Type == TYPE::Null || b.Type == TYPE::Null)
            return VALUE::Of_Null();
        // Plus joins two texts and adds in all other cases: "1" + "2" is "12", while "1" + 2 is 3.
        if (op == "+" && a.Type == TYPE::String && b.Type == TYPE::String)
        {
            Check_Size(a.S.size() + b.S.size(), line);
            return VALUE::Of_String(a.S + b.S);
        }
        double x = Vbs_Number(a, line), y = Vbs_Number(b, line);
        // Passed to Vbs_Numeric_Result with the exact result in double. The sums and differences
        // of two 32-bit numbers fit a double without loss.
        bool whole = Whole_Kind(a) && Whole_Kind(b);
        if (op == "+")
            return Vbs_Numeric_Result(x + y, whole);
        if (op == "-")
            return Vbs_Numeric_Result(x - y, whole);
        if (op == "*")
            return Vbs_Numeric_Result(x * y, whole);
        if (op == "/")
        {
            if (y == 0)
                Vbs_Throw(line, "Division by zero");
            // The result is a Double even when it comes out even, as with 6 / 3.
            return VALUE::Of_Double(x / y);
        }
        if (op == "^")
        {
            double r = std::pow(x, y);
            // Covers a negative base with a fractional power and results too large for a double.
            if (!std::isfinite(r))
                Vbs_Throw(line, "Invalid procedure call or argument: '^'");
            return VALUE::Of_Double(r);
        }
        // Integer division and Mod work on the operands rounded to whole numbers.
        int64_t p = Vbs_Long(a, line), q = Vbs_Long(b, line);
        if (q == 0)
            Vbs_Throw(line, "Division by zero");
        if (op == "\\")
            return Vbs_Numeric_Result(double(p / q), true);
        return Vbs_Numeric_Result(double(p % q), true);
    }

    // --- Built-in functions ---

    static void Arity(const std::vector<VALUE>& args, size_t low, size_t high, const char* name, int line)
    {
        if (args.size() < low || args.size() > high)
            Vbs_Throw(line, std::string("Wrong number of arguments or invalid property assignment: '") + name + "'");
    }

    std::string Text_Arg(const std::vector<VALUE>& args, size_t i, int line) { return Vbs_String(args[i], line); }

    // An argument that is a length or a count. Negative values are refused here, so callers can
    // convert the result to size_t.
    int64_t Count_Arg(const std::vector<VALUE>& args, size_t i, int line, const char* name)
    {
        int32_t n = Vbs_Long(args[i], line);
        if (n < 0)
            Vbs_Throw(line, std::string("Invalid procedure call or argument: '") + name + "'");
        return n;
    }

    // A function of the language's library. False when there is none of that name.
    bool Call_Builtin(const std::string& name, std::vector<VALUE>& args, VALUE& out, int line, bool bare)
    {
        // Functions a bare name calls (no arguments needed) are only those that take none.
        const char* shown = name.c_str();
        // False for an argument that was not given, so it can be asked about optional ones.
        auto null_in = [&](size_t i) { return args.size() > i && args[i].Type == TYPE::Null; };
        if (bare && name != "array")
            return false;
        if (name == "cint" || name == "clng" || name == "cbyte")
        {
            Arity(args, 1, 1, shown, line);
            // The three differ in the range handed to Vbs_Long: 16-bit signed for CInt, 0 to 255
            // for CByte, 32-bit signed for CLng.
            double low = name == "cint" ? -32768.0 : name == "cbyte" ? 0.0 : -2147483648.0;
            double high = name == "cint" ? 32767.0 : name == "cbyte" ? 255.0 : 2147483647.0;
            out = VALUE::Of_Long(Vbs_Long(args[0], line, low, high));
            return true;
        }
        if (name == "cdbl" || name == "csng")
        {
            Arity(args, 1, 1, shown, line);
            double d = Vbs_Number(args[0], line);
            // CSng passes through float to lose the extra digits, so 0.1 becomes about
            // 0.100000001.
            out = VALUE::Of_Double(name == "csng" ? double(float(d)) : d);
            return true;
        }
        if (name == "cstr")
        {
            Arity(args, 1, 1, shown, line);
            out = VALUE::Of_String(Vbs_String(args[0], line));
            return true;
        }
        if (name == "cbool")
        {
            Arity(args, 1, 1, shown, line);
            out = VALUE::Of_Bool(Vbs_Bool(args[0], line));
            return true;
        }
        if (name == "int" || name == "fix" || name == "abs" || name == "sgn" || name == "sqr" || name == "sin" ||
            name == "cos" || name == "tan" || name == "atn" || name == "exp" || name == "log")
        {
            Arity(args, 1, 1, shown, line);
            if (null_in(0))
            {
                out = VALUE::Of_Null();
                return true;
            }
            double d = Vbs_Number(args[0], line);
            bool whole = Whole_Kind(args[0]);
            // Int goes down and Fix goes toward zero: Int(-2.5) is -3 and Fix(-2.5) is -2. These
            // two and Abs tell Vbs_Numeric_Result whether the argument was whole.
            if (name == "int")
                out = Vbs_Numeric_Result(std::floor(d), whole);
            else if (name == "fix")
                out = Vbs_Numeric_Result(std::trunc(d), whole);
            else if (name == "abs")
                out = Vbs_Numeric_Result(std::fabs(d), whole);
            else if (name == "sgn")
                out = VALUE::Of_Long(d > 0 ? 1 : (d < 0 ? -1 : 0));
            else
            {
                // The domain is checked before the call, so Sqr of a negative number and Log of 0
                // are reported as an invalid argument and not as an overflow by the check below,
                // which catches results such as Exp(1000).
                if ((name == "sqr" && d < 0) || (name == "log" && d <= 0))
                    Vbs_Throw(line, std::string("Invalid procedure call or argument: '") + shown + "'");
                double r = name == "sqr"   ? std::sqrt(d)
                           : name == "sin" ? std::sin(d)
                           : name == "cos" ? std::cos(d)
                           : name == "tan" ? std::tan(d)
                           : name == "atn" ? std::atan(d)
                           : name == "exp" ? std::exp(d)
                                           : std::log(d);
                if (!std::isfinite(r))
                    Vbs_Throw(line, std::string("Overflow: '") + shown + "'");
                out = VALUE::Of_Double(r);
            }
            return true;
        }
        if (name == "round")
        {
            Arity(args, 1, 2, shown, line);
            double d = Vbs_Number(args[0], line);
            int32_t places = args.size() > 1 ? Vbs_Long(args[1], line) : 0;
            if (places < 0 || places > 15)
                Vbs_Throw(line, "Invalid procedure call or argument: 'Round'");
            double scale = std::pow(10.0, places);
            // Halves go to the even neighbour: Round(2.5) is 2, Round(3.5) is 4, and Round(1.25,
            // 1) goes through 12.5 and 12 to 1.2.
            double r = std::nearbyint(d * scale) / scale;
            out = places == 0 && Whole_Kind(args[0]) ? Vbs_Numeric_Result(r, true) : VALUE::Of_Double(r);
            // Without decimals a Double stays a Double, and any other kind of argument, a text
            // included, is handled as a whole number.
            if (places == 0 && args[0].Type != TYPE::Double)
                out = Vbs_Numeric_Result(r, true);
            return true;
        }
        if (name == "len")
        {
            Arity(args, 1, 1, shown, line);
            out = null_in(0) ? VALUE::Of_Null() : VALUE::Of_Long(int32_t(Text_Arg(args, 0, line).size()));
            return true;
        }
        if (name == "left" || name == "right")
        {
            Arity(args, 2, 2, shown, line);
            if (null_in(0))
            {
                out = VALUE::Of_Null();
                return true;
            }
            std::string s = Text_Arg(args, 0, line);
            // Cut to the length of the text, so asking for more than there is gives the whole
            // text. Right depends on it: otherwise s.size() - n would wrap around.
            size_t n = size_t(std::min<int64_t>(Count_Arg(args, 1, line, shown), int64_t(s.size())));
            out = VALUE::Of_String(name == "left" ? s.substr(0, n) : s.substr(s.size() - n));
            return true;
        }
        if (name == "mid")
        {
            Arity(args, 2, 3, shown, line);
            if (null_in(0))
            {
                out = VALUE::Of_Null();
                return true;
            }
            std::string s = Text_Arg(args, 0, line);
            int64_t start = Vbs_Long(args[1], line);
            // Positions count from 1, so Mid("hello", 2, 3) is "ell".
            if (start < 1)
                Vbs_Throw(line, "Invalid procedure call or argument: 'Mid'");
            int64_t count = args.size() > 2 ? Count_Arg(args, 2, line, shown) : int64_t(s.size());
            // A start past the end gives an empty text. It is tested first because substr throws
            // for such a position; a count that runs past the end is simply cut by substr.
            out = VALUE::Of_String(size_t(start - 1) >= s.size() ? std::string()
                                                                 : s.substr(size_t(start - 1), size_t(count)));
            return true;
        }
        if (name == "ucase" || name == "lcase" || name == "trim" || name == "ltrim" || name == "rtrim" ||
            name == "strreverse")
        {
            Arity(args, 1, 1, shown, line);
            if (null_in(0))
            {
                out = VALUE::Of_Null();
                return true;
            }
            std::string s = Text_Arg(args, 0, line);
            if (name == "ucase")
                for (char& c : s)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
            else if (name == "lcase")
                s = Vbs_Lower(s);
            else if (name == "strreverse")
                std::reverse(s.begin(), s.end());
            else
            {
                size_t b = 0, e = s.size();
                if (name != "rtrim")
                    while (b < e && s[b] == ' ')
                        ++b;
                if (name != "ltrim")
                    while (e > b && s[e - 1] == ' ')
                        --e;
                s = s.substr(b, e - b);
            }
            out = VALUE::Of_String(std::move(s));
            return true;
        }
        if (name == "instr")
        {
            Arity(args, 2, 3, shown, line);
            size_t first = 0;
            size_t at = 0;
            // With three arguments the first is the start position and the texts move one place
            // along. InStr(3, "abcabc", "a") searches from index 2, finds index 3 and returns 4; 0
            // means not found.
            if (args.size() == 3)
            {
                int32_t start = Vbs_Long(args[0], line);
                if (start < 1)
                    Vbs_Throw(line, "Invalid procedure call or argument: 'InStr'");
                first = size_t(start - 1);
                at = 1;
            }
            if (null_in(at) || null_in(at + 1))
            {
                out = VALUE::Of_Null();
                return true;
            }
            std::string s = Text_Arg(args, at, line), part = Text_Arg(args, at + 1, line);
            size_t found = first > s.size() ? std::string::npos : s.find(part, first);
            out = VALUE::Of_Long(found == std::string::npos ? 0 : int32_t(found + 1));
            return true;
        }
        if (name == "replace")
        {
            Arity(args, 3, 3, shown, line);
            std::string s = Text_Arg(args, 0, line), what = Text_Arg(args, 1, line), with = Text_Arg(args, 2, line);
            // An empty search text leaves the text as it is. In the loop it would match without
            // moving forward and never end.
            if (!what.empty())
            {
                std::string result;
                size_t from = 0;
                // The search goes on after the text just replaced, in the original, so inserted
                // text is not searched again: Replace("aaa", "aa", "b") gives "ba".
                for (size_t found; (found = s.find(what, from)) != std::string::npos; from = found + what.size())
                {
                    result += s.substr(from, found - from) + with;
                    Check_Size(result.size(), line);
                }
                s = result + s.substr(from);
            }
            out = VALUE::Of_String(std::move(s));
            return true;
        }
        if (name == "space" || name == "string")
        {
            Arity(args, name == "space" ? 1 : 2, name == "space" ? 1 : 2, shown, line);
            int64_t n = Count_Arg(args, 0, line, shown);
            Check_Size(size_t(n), line);
            char c = ' ';
            if (name == "string")
            {
                // A text argument gives its first byte, so String(3, "ab") is "aaa"; anything else
                // is taken as a character code.
                if (args[1].Type == TYPE::String)
                {
                    if (args[1].S.empty())
                        Vbs_Throw(line, "Invalid procedure call or argument: 'String'");
                    c = args[1].S[0];
                }
                else
                    c = char(Vbs_Long(args[1], line, 0, 255));
            }
            out = VALUE::Of_String(std::string(size_t(n), c));
            return true;
        }
        if (name == "chr")
        {
            Arity(args, 1, 1, shown, line);
            int32_t code = Vbs_Long(args[0], line, 0, 255);
            // The code is a Windows-1252 character, and its UTF-8 form can take several bytes:
            // Chr(128) is the euro sign, three bytes long.
            out = VALUE::Of_String(detail::Cp1252_To_Utf8(std::string(1, char(code))));
            return true;
        }
        if (name == "asc")
        {
            Arity(args, 1, 1, shown, line);
            std::string s = Text_Arg(args, 0, line);
            if (s.empty())
                Vbs_Throw(line, "Invalid procedure call or argument: 'Asc'");
            out = VALUE::Of_Long(static_cast<unsigned char>(s[0]));
            return true;
        }
        if (name == "hex")
        {
            Arity(args, 1, 1, shown, line);
            char buffer[16];
            // Negative numbers show their 32-bit pattern: Hex(-1) is FFFFFFFF. Eight digits and
            // the terminator fit the buffer.
            std::snprintf(buffer, sizeof buffer, "%X", unsigned(Vbs_Long(args[0], line)));
            out = VALUE::Of_String(buffer);
            return true;
        }
        if (name == "array")
        {
            ARRAY items;
            for (VALUE& arg : args)
                items.push_back(Vbs_Copy(arg));
            out = VALUE::Of_Array(std::move(items));
            return true;
        }
        if (name == "ubound" || name == "lbound")
        {
            Arity(args, 1, 2, shown, line);
            if (args[0].Type != TYPE::Array || args[0].A == nullptr)
                Vbs_Throw(line, std::string("Type mismatch: '") + (name == "ubound" ? "UBound" : "LBound") + "'");
            if (args.size() > 1 && Vbs_Long(args[1], line) != 1)
                Vbs_Throw(line, "Subscript out of range: the array has one dimension");
            // The highest index, one less than the size. An empty array gives -1, so For i = 0 To
            // UBound(a) then runs no pass.
            out = VALUE::Of_Long(name == "ubound" ? int32_t(args[0].A->size()) - 1 : 0);
            return true;
        }
        if (name == "split")
        {
            Arity(args, 1, 2, shown, line);
            std::string s = Text_Arg(args, 0, line);
            std::string by = args.size() > 1 ? Text_Arg(args, 1, line) : " ";
            ARRAY items;
            // An empty text gives an array without elements. Otherwise there is one item more than
            // there are separators, and empty ones are kept: "a,,b" split at the comma gives "a",
            // "" and "b".
            if (!s.empty())
            {
                // An empty separator returns the text whole, since searching for it would not move
                // forward.
                if (by.empty())
                    items.push_back(VALUE::Of_String(s));
                else
                {
                    size_t from = 0;
                    for (size_t found; (found = s.find(by, from)) != std::string::npos; from = found + by.size())
                        items.push_back(VALUE::Of_String(s.substr(from, found - from)));
                    items.push_back(VALUE::Of_String(s.substr(from)));
                }
            }
            out = VALUE::Of_Array(std::move(items));
            return true;
        }
        if (name == "join")
        {
            Arity(args, 1, 2, shown, line);
            if (args[0].Type != TYPE::Array || args[0].A == nullptr)
                Vbs_Throw(line, "Type mismatch: 'Join'");
            std::string by = args.size() > 1 ? Text_Arg(args, 1, line) : " ";
            std::string s;
            for (size_t i = 0; i < args[0].A->size(); ++i)
            {
                if (i > 0)
                    s += by;
                s += Vbs_String((*args[0].A)[i], line);
                Check_Size(s.size(), line);
            }
            out = VALUE::Of_String(std::move(s));
            return true;
        }
        if (name == "isarray" || name == "isempty" || name == "isnull" || name == "isobject" || name == "isnumeric")
        {
            Arity(args, 1, 1, shown, line);
            const VALUE& v = args[0];
            double ignored = 0.0;
            bool r = name == "isarray"   ? v.Type == TYPE::Array
                     : name == "isempty" ? v.Type == TYPE::Empty
                     : name == "isnull"  ? v.Type == TYPE::Null
                     : name == "isobject"
                         ? v.Type == TYPE::Object
                         : (Vbs_Is_Numeric_Type(v) || (v.Type == TYPE::String && Vbs_Parse_Number(v.S, ignored)));
            out = VALUE::Of_Bool(r);
            return true;
        }
        if (name == "typename")
        {
            Arity(args, 1, 1, shown, line);
            out = VALUE::Of_String(Vbs_Type_Name(args[0]));
            return true;
        }
        if (name == "vartype")
        {
            Arity(args, 1, 1, shown, line);
            // Indexed by the numeric value of TYPE, so the entries must stand in that enum's
            // order, and a new type needs its entry at the matching place.
            static const int32_t kVbs_Var_Types[] = {0, 1, 11, 3, 5, 8, 9, 8204};
            out = VALUE::Of_Long(kVbs_Var_Types[int(args[0].Type)]);
            return true;
        }
        return false;
    }
};
} // namespace zpx_script::vbs_engine

namespace zpx_script::detail
{
// Parses and runs one script on a fresh machine, so nothing carries over from one run to the next.
// It returns true on success and leaves message and line untouched then. On failure it fills both
// and empties written.
bool Run_Vbs_Script(const std::string& text, ZPX_SCRIPT_OBJECT* scene, std::map<int32_t, SCRIPT_VALUE>* written,
                    std::string& message, int& line, bool* parse_failed)
{
    using namespace vbs_engine;
    // Set to true first and cleared once the parser returns, so whatever is thrown while parsing,
    // running out of memory included, counts as a parse failure.
    if (parse_failed != nullptr)
        *parse_failed = true;
    try
    {
        VBS_MACHINE machine(scene, written);
        BLOCK program = Vbs_Parse_Program(text, machine.Procs, machine.Classes);
        if (parse_failed != nullptr)
            *parse_failed = false;
        machine.Run_Program(program);
        return true;
    }
    catch (const VBS_FAULT& fault)
    {
        message = fault.Message;
        line = fault.Line;
    }
    catch (const std::bad_alloc&)
    {
        // The library's own allocation failures take the same wording as the script's memory
        // errors. The statement is not known at this point, so the line is 0.
        message = "runtime error: Out of memory";
        line = 0;
    }
    catch (const std::length_error&)
    {
        message = "runtime error: Out of memory";
        line = 0;
    }
    // A script that failed halfway reports no written members, so the caller does not take part of
    // its values for a result.
    if (written != nullptr)
        written->clear();
    return false;
}
} // namespace zpx_script::detail
