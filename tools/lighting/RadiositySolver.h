// The progressive-refinement radiosity solver: at each step the patch holding the most unshot power shoots
// it through hemicube form factors to every element it sees; the receivers keep it as radiosity and pass
// their reflected share to their patches, which shoot it later. At the end every vertex takes the mean
// radiosity of its elements plus its surface's emission.
#pragma once

#include "lighting/RadiosityDatabase.h"
#include "lighting/RadiosityHemicube.h"
#include "lighting/RadiosityWorkers.h"
#include "platform/crtrand.h"

#include <memory>
#include <vector>

/// The solver's limits and their defaults.
struct RadiositySettings
{
    int32_t Maximum_Steps = 250;
    double Target_Ratio = 0.001;
};

class RadiositySolver : public RadiositySettings
{
public:
    /// threads: threads for the hemicube faces and the receivers' loops (0: one per processor, 1: none
    /// besides the caller). The results are the same, bit for bit, for any number.
    explicit RadiositySolver(int threads = 0);
    ~RadiositySolver();

    /// False when the form-factor storage or the hemicube buffers cannot be had.
    [[nodiscard]] bool Open(RadiosityDatabase* database);
    /// 1 when the solution is finished (nothing was shot), 0 after one shot.
    [[nodiscard]] int Step();
    /// Every vertex's light: the mean radiosity of its elements plus the emission of its surface.
    void Gather_Vertices();
    /// Frees the form-factor storage and gathers the vertices once more.
    void Close();

    int32_t Steps_Done = 0;
    double Unshot_Ratio = 1.0;
    double Emitted_Power = 0.0;
    double Unshot_Power = 0.0;
    int32_t Shooter = -1;
    uint8_t Back_Face_Culling = 0;

    int Thread_Count() const { return m_Workers.Thread_Count(); }
    /// The form factors of the last shot, one per element.
    const std::vector<float>& Form_Factors() const { return m_Form_Factors; }
    /// The bytes the solver holds besides the database.
    size_t Memory_Bytes() const;

private:
    RadiosityDatabase* m_Database = nullptr;
    std::vector<float> m_Form_Factors;
    std::unique_ptr<FormFactorCalculator> m_Calculator;
    platform::CrtRandGenerator m_Random; // the hemicube's turns; a fresh sequence per solver
    RadiosityWorkers m_Workers;
    bool m_Open = false;
};
